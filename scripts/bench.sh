#!/usr/bin/env bash
# Builds and runs every benchmark of the project and prints one markdown table, each row a ratio
# against a reference measured in the same run (also written to build/bench-table.md; the raw
# outputs stay in build/bench/). Installs what is missing, builds in the default RelWithDebInfo
# configuration and uses its own virtual display, so numbers never depend on a desktop's GPU.
# Takes about ten minutes on top of the build (the whole program is measured ten times: the
# old renderer, the program's renderer and the painted renderer as it was before its rings (the
# reference), each of the latter two also at zoom 0.25 and 8 and at display scale 2, and idle).
# Usage: scripts/bench.sh [whole-program seconds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-20}"
out="$ZV_BUILD/bench"

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build --target feed_decode_bench waveform_geometry_bench feed_receiver_intake_bench \
    feed_latency_bench AppLoadMeasure published_latency_bench link_session_tests ZorvaneViewerLite \
    feed_simulator timecode_tests artnet_timecode_tests ltc_jack_tests >/dev/null
rm -rf "$out"
mkdir -p "$out"

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
echo "$(loadavg)" > "$out/load-start.txt"

step() { echo "== $*" >&2; }
# A benchmark that fails leaves its rows out of the table (listed under it) and the command
# exits non-zero at the end; the others still run.
failed=0
run() { "$@" || { echo "FAILED: $*" >&2; failed=1; }; }

step "MessagePack decode vs msgpack-c"
run "$ZV_BUILD/bin/feed_decode_bench" --benchmark_repetitions=3 \
    --benchmark_out="$out/decode.json" --benchmark_out_format=json > "$out/decode.txt"

step "waveform file load vs plain read"
run "$ZV_BUILD/bin/waveform_geometry_bench" --benchmark_repetitions=3 \
    --benchmark_out="$out/waveform.json" --benchmark_out_format=json > "$out/waveform.txt"

step "receiver intake vs bare receive loop"
run "$ZV_BUILD/bin/feed_receiver_intake_bench" \
    --benchmark_out="$out/intake.json" --benchmark_out_format=json > "$out/intake.txt"

step "datagram -> records and datagram -> tick latency"
# A private virtual display for the main component (its audio device may be absent: JACK's
# complaints go to stderr, kept in the raw folder).
latency_on_private_display() (
  unset DISPLAY
  zv_start_xvfb || exit 1
  trap zv_stop_xvfb EXIT
  "$ZV_BUILD/bin/feed_latency_bench" 400 > "$out/latency.txt" 2> "$out/latency.err"
)
run latency_on_private_display

step "datagram -> published frame, seen by a reader of the frames (paused deck, then four playing)"
published_latency_on_private_display() (
  unset DISPLAY
  zv_start_xvfb || exit 1
  trap zv_stop_xvfb EXIT
  status=0
  for mode in paused playing; do
    "$ZV_BUILD/bin/published_latency_bench" 60 "$mode" > "$out/published-$mode.txt" \
      2> "$out/published-$mode.err" || status=1
  done
  exit "$status"
)
run published_latency_on_private_display

step "whole program: old renderer, the reference (repainting everything) and the new renderer at zoom 1, 0.25 and 8 and at display scale 2 (four decks playing, a frame reader), idle (${seconds} s each)"
run "$ZV_ROOT/scripts/measure-waveforms.sh" "$seconds" legacy repaint painted \
    repaint@zoom0.25 painted@zoom0.25 repaint@zoom8 painted@zoom8 \
    repaint@scale2 painted@scale2 idle > "$out/whole.txt" 2> "$out/whole.err"

step "Link beats against the Live deck's true beats, through a pitch ride, and after a pause (private network namespace)"
# Link announces itself on every interface: the run stays in a namespace with only the loopback.
link_beats_on_private_display() (
  unset DISPLAY
  zv_start_xvfb || exit 1
  trap zv_stop_xvfb EXIT
  ZV_LINK_BEAT_ERROR_OUT="$out/link.txt" ZV_LINK_PAUSE_OUT="$out/link-pause.txt" \
    ZV_LINK_RIDE_OUT="$out/link-ride.txt" "$ZV_ROOT/tests/support/netns-run.sh" \
    "$ZV_BUILD/bin/link_session_tests" --gtest_filter='LinkEndToEnd.*' > "$out/link.out" 2>&1
)
run link_beats_on_private_display

step "timecode: LTC decoded against the deck (JACK dummy server, steady and pitched), Art-Net packets against the deck (private network namespace), CPU of the senders"
run env ZV_TIMECODE_ARTNET_OUT="$out/timecode-artnet.txt" "$ZV_ROOT/tests/support/netns-run.sh" \
    "$ZV_BUILD/bin/artnet_timecode_tests" --gtest_filter='*OnePacketPerFrame*' > "$out/timecode-artnet.out" 2>&1
run env ZV_TIMECODE_LTC_CPU_OUT="$out/timecode-ltc-cpu.txt" "$ZV_BUILD/bin/timecode_tests" \
    --gtest_filter='LtcGenerator.Contiguous*' > "$out/timecode-ltc-cpu.out" 2>&1
ltc_on_private_display() (
  unset DISPLAY
  zv_start_xvfb || exit 1
  trap zv_stop_xvfb EXIT
  ZV_TIMECODE_LTC_OUT="$out/timecode-ltc.txt" "$ZV_BUILD/bin/ltc_jack_tests" > "$out/timecode-ltc.out" 2>&1
)
run ltc_on_private_display

step "overlay server: program CPU with 10 browser-like clients vs none; datagram -> WebSocket message"
# Its own network namespace and display: the program's feed port and the server's port are private.
run "$ZV_ROOT/tests/support/netns-display-run.sh" /usr/bin/python3 "$ZV_ROOT/bench/overlay_bench.py" \
    "$ZV_BUILD/bin/ZorvaneViewerLite" "$ZV_BUILD/bin/feed_simulator" 15 "$out/overlay.json" \
    > "$out/overlay.out" 2>&1

echo "$(loadavg)" > "$out/load-end.txt"

/usr/bin/python3 "$ZV_ROOT/bench/bench_table.py" "$out" "$seconds" | tee "$ZV_BUILD/bench-table.md"
exit "$failed"
