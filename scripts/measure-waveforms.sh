#!/usr/bin/env bash
# Measures the program's drawing load on a virtual display (Mesa's software renderer with its
# default settings), one phase after the other in the same run, each for the same seconds:
#   legacy  - the old renderer (every point an anti-aliased GL line), four decks playing from a
#             loopback feed with a ten-minute waveform cached per deck, a reader of the
#             published frames connected;
#   painted - the program's renderer under the same load;
#   repaint - the painted renderer as it was before its rings (whole pictures painted at every
#             frame, the frame handed over through a copy): the reference for the program's;
#   idle    - no deck loaded, no feed, no reader (the program's default renderer).
# A phase may add "@scale2" (display scale 2: a measurement-only global scale factor, on a virtual
# screen large enough for the window's 2400 x 1800 pixels) or "@zoom0.25" / "@zoom8" (the zoom
# buttons pressed to that zoom), e.g. painted@scale2 repaint@zoom8.
# Prints per phase the frames per second each GL context drew and the frames published, the
# program's CPU per thread group (llvmpipe and the GL render threads apart), resident memory, the
# CPU of the virtual display, the reader and the feed over the same seconds, and the load average.
# Usage: scripts/measure-waveforms.sh [seconds] [phase ...]   (default: 20 legacy painted idle)
# ZV_FEED_RATE sets the deck states per second and deck (default 30, a real feed's rate: the
# views then move between datagrams by their own drawn position).
# With ZV_MEASURE_PERF=<folder> each phase is also profiled with perf over its measured seconds
# (<folder>/<phase>.perf.data, the hottest symbols in <folder>/<phase>.top.txt); the profiler
# costs CPU itself, so the figures of such a run are not for the table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-20}"
shift || true
if [ $# -gt 0 ]; then phases=("$@"); else phases=(legacy painted idle); fi

zv_configure_and_build --target AppLoadMeasure >/dev/null

# A socket folder of this run only: the published frames of another program on this machine
# (another run, a developer's viewer) are never read, nor is this run's socket taken by them.
XDG_RUNTIME_DIR="$(mktemp -d /tmp/zv-measure-runtime.XXXXXX)"
export XDG_RUNTIME_DIR
feed=""
cleanup() {
  [ -n "$feed" ] && { kill "$feed" 2>/dev/null || true; wait "$feed" 2>/dev/null || true; }
  zv_stop_xvfb
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

for phase in "${phases[@]}"; do
  case "$phase" in *@scale2*) export ZV_XVFB_SCREEN=2560x1920x24 ;; esac
done
zv_start_xvfb

# A feed port nobody else uses, so no other program's feed reaches the measured one.
port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

status=0
for phase in "${phases[@]}"; do
  args=("port=$port" "watch=xvfb:$ZV_XVFB_PID")
  renderer="${phase%%@*}"
  case "$phase" in *@scale2*) args+=("scale=2") ;; esac
  case "$phase" in *@zoom*) zoom="${phase##*@zoom}"; args+=("zoom=${zoom%%@*}") ;; esac
  case "$renderer" in
    legacy | painted | repaint)
      # Warm-up (3 s) and shutdown on top of the measured seconds; stopped below in any case.
      /usr/bin/python3 "$ZV_ROOT/bench/waveform/feed_four_decks.py" --port "$port" \
        --seconds $((seconds + 15)) --rate "${ZV_FEED_RATE:-30}" >/dev/null &
      feed=$!
      args+=("$renderer" reader "watch=feed:$feed")
      ;;
    idle) args+=(idle) ;;
    *) echo "unknown phase: $phase (legacy, painted, repaint or idle)" >&2; exit 2 ;;
  esac
  result="$(mktemp /tmp/zv-measure.XXXXXX)"
  "$ZV_BUILD/bin/AppLoadMeasure" "$seconds" "${args[@]}" >"$result" 2>/dev/null &
  app=$!
  if [ -n "${ZV_MEASURE_PERF:-}" ]; then
    mkdir -p "$ZV_MEASURE_PERF"
    sleep 3 # the warm-up
    perf record -F 499 -g -o "$ZV_MEASURE_PERF/$phase.perf.data" -p "$app" -- sleep "$seconds" \
      >/dev/null 2>&1 || echo "perf record failed for phase $phase" >&2
    for sort in comm,dso comm,dso,symbol; do
      echo "-- by $sort"
      perf report -i "$ZV_MEASURE_PERF/$phase.perf.data" --stdio --no-children -g none \
        --sort "$sort" --percent-limit 0.5 2>/dev/null | grep -v '^#' | grep -v '^$' \
        | sed 's/[ -]*$//' | head -30
    done >"$ZV_MEASURE_PERF/$phase.top.txt" || true
  fi
  wait "$app" || status=1
  if [ -n "$feed" ]; then
    kill "$feed" 2>/dev/null || true
    wait "$feed" 2>/dev/null || true
    feed=""
  fi
  case "$renderer" in
    idle) echo "== phase $phase" ;;
    *) echo "== phase $phase (feed: ${ZV_FEED_RATE:-30} deck states per second and deck)" ;;
  esac
  grep -A40 "^Whole" "$result" || { echo "  (no result: AppLoadMeasure failed)"; status=1; }
  rm -f "$result"
done
exit "$status"
