#!/usr/bin/env bash
# Soak run: the application with a four-deck feed that loses 20 % of its datagrams (and repeats
# and reorders some), for a number of minutes (default 10), in its own application-data folder
# (never your settings or cache). Tracks change every 30-60 s, so waveforms keep arriving through
# lost chunks and repeated requests, and deck 1's pitch is ridden (ramps of +-8 % and jumps).
#
#   scripts/soak.sh [minutes]
#
# Prints the resident memory and thread count of the program every minute, at the start (after a
# one-minute warm-up, when the four views and the first waveforms are loaded) and at the end, and
# checks at the end that every cached waveform equals the simulator's file. Exits non-zero when the
# program crashed or stopped, when its resident memory grew by more than ZV_SOAK_MAX_GROWTH_MIB
# (default 64) MiB from the start to the end, when it has more than ZV_SOAK_MAX_NEW_THREADS
# (default 4) threads more at the end than at the start (a thread that is started again and again
# and never ends), when the simulator failed or a cached file is wrong.
# Needs UDP port 7000 free (the simulator answers waveform requests there).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

minutes="${1:-10}"
max_growth_mib="${ZV_SOAK_MAX_GROWTH_MIB:-64}"
max_new_threads="${ZV_SOAK_MAX_NEW_THREADS:-4}"
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 2 ]; then
  echo "usage: scripts/soak.sh [minutes, at least 2]" >&2
  exit 2
fi

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build --target ZorvaneViewerLite feed_simulator

work="$(mktemp -d /tmp/zv-soak-XXXXXX)"
home="$work/home"
support="$(/usr/bin/python3 "$ZV_ROOT/tests/support/python/appdata.py" "$home")"
mkdir -p "$support" "$work/run"
chmod 700 "$work/run"
port=$(/usr/bin/python3 "$ZV_ROOT/tests/support/python/ports.py")
cat >"$support/settings_lite.json" <<JSON
{
  "ipAddress": "127.0.0.1",
  "listenMulticast": false,
  "port": $port,
  "syphonSpoutEnabled": true,
  "touchEngineEnabled": false
}
JSON

seed=41
"$ZV_BUILD/bin/feed_simulator" --dump "$work/dump" --seed "$seed" --quiet

if [ -z "${DISPLAY:-}" ]; then
  zv_start_xvfb
  echo "virtual display $DISPLAY"
fi
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"

app_pid=""
simulator_pid=""
cleanup() { zv_stop_processes $simulator_pid $app_pid; }
trap cleanup EXIT
trap 'exit 130' INT TERM

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
threads_of() { awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

HOME="$home" XDG_RUNTIME_DIR="$work/run" "$ZV_BUILD/bin/ZorvaneViewerLite" >"$work/app.log" 2>&1 &
app_pid=$!
"$ZV_BUILD/bin/feed_simulator" --target "127.0.0.1:$port" --seed "$seed" --drop 20 --duplicate 5 --reorder 5 --pitch-ride 1:10 \
  --duration $((minutes * 60 + 120)) >"$work/simulator.log" 2>&1 &
simulator_pid=$!
echo "soak: $minutes minutes, 4 decks, 20 % of datagrams dropped, 5 % repeated, 5 % reordered, deck 1's pitch ridden; logs in $work"

failed=0
start_rss=""
start_threads=""
max_rss=0
max_threads=0
for ((second = 1; second <= minutes * 60; second++)); do
  sleep 1
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && code=0 || code=$?
    echo "FAIL: the program stopped after $second s (exit code $code); last lines of its log:"
    tail -20 "$work/app.log"
    exit 1
  fi
  if ! kill -0 "$simulator_pid" 2>/dev/null; then
    echo "FAIL: the simulator stopped after $second s"
    tail -20 "$work/simulator.log"
    exit 1
  fi
  rss=$(rss_kib "$app_pid")
  threads=$(threads_of "$app_pid")
  [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  [ "$threads" -gt "$max_threads" ] && max_threads=$threads
  if [ "$second" -eq 60 ]; then
    start_rss=$rss
    start_threads=$threads
    echo "start (after 1 min warm-up): resident memory $((rss / 1024)) MiB, $threads threads"
  elif [ $((second % 60)) -eq 0 ]; then
    echo "minute $((second / 60)): resident memory $((rss / 1024)) MiB, $threads threads"
  fi
done
end_rss=$(rss_kib "$app_pid")
end_threads=$(threads_of "$app_pid")

requests=$(grep -c ': sending ' "$work/simulator.log" || true)
loads=$(grep -c ' loads ' "$work/simulator.log" || true)
failed_sends=$(grep -o '[0-9]* failed sends' "$work/simulator.log" | tail -1 || true)
wrong=0
cached=0
for file in "$support/cache"/*; do
  [ -e "$file" ] || continue
  cached=$((cached + 1))
  if ! cmp -s "$file" "$work/dump/$(basename "$file")"; then
    echo "FAIL: cached file $(basename "$file") differs from the simulator's"
    wrong=$((wrong + 1))
  fi
done
growth=$(((end_rss - start_rss) / 1024))
echo "end: resident memory $((end_rss / 1024)) MiB (start $((start_rss / 1024)) MiB, growth $growth MiB, highest $((max_rss / 1024)) MiB; bound $max_growth_mib MiB)"
echo "threads: $end_threads at the end (start $start_threads, highest $max_threads; bound: start + $max_new_threads)"
echo "feed: $loads track loads, $requests waveform transfers started, $cached files cached ($wrong wrong)"
echo "program log lines: $(wc -l <"$work/app.log")"

[ "$wrong" -eq 0 ] || failed=1
if [ "$growth" -gt "$max_growth_mib" ]; then
  echo "FAIL: resident memory grew by $growth MiB (more than $max_growth_mib MiB)"
  failed=1
fi
if [ "$end_threads" -gt $((start_threads + max_new_threads)) ]; then
  echo "FAIL: $((end_threads - start_threads)) more threads at the end than at the start"
  failed=1
fi
if [ "$failed" -eq 0 ]; then
  echo "soak passed"
  rm -rf "$work"
fi
exit "$failed"
