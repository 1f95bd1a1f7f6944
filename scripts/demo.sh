#!/usr/bin/env bash
# One command to see Zorvane Viewer Lite work without a DJ system: installs what is needed,
# builds the application and the deck feed simulator, and starts both. Four decks play, change
# tracks every 30-60 s, their waveforms arrive and scroll, the beat counters run.
#
# The demo runs with its own application-data folder (build/demo-home), so it starts with an
# empty waveform cache and never touches your settings or cache. On a machine without a display
# it runs on a virtual display (Xvfb), saves a screenshot of the window after a few seconds and
# says where.
#
#   scripts/demo.sh [feed_simulator options]     e.g. scripts/demo.sh --chunks 3 --drop 10
#
# Environment: ZV_DEMO_SECONDS   stop after this many seconds (default: until Ctrl+C or the
#                                window is closed)
#              ZV_DEMO_SHOT_AFTER  seconds before the screenshot on a virtual display (default 8)
#              ZV_DEMO_PUBLISH=1   publish the four-deck frame too; on a virtual display one
#                                published frame is saved beside the screenshot
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build --target ZorvaneViewerLite feed_simulator

demo_home="$ZV_BUILD/demo-home"
support="$(/usr/bin/python3 "$ZV_ROOT/tests/support/python/appdata.py" "$demo_home")"
screenshot="$ZV_BUILD/demo-screenshot.png"
frame_shot="$ZV_BUILD/demo-frame.png"
publish=false
[ "${ZV_DEMO_PUBLISH:-0}" = 1 ] && publish=true
rm -rf "$support/cache"
mkdir -p "$support"
# The feed on 127.0.0.1:3650, where the simulator sends; frame publishing only when asked for.
cat >"$support/settings_lite.json" <<JSON
{
  "ipAddress": "127.0.0.1",
  "listenMulticast": false,
  "port": 3650,
  "syphonSpoutEnabled": $publish,
  "touchEngineEnabled": false
}
JSON
if [ "$publish" = true ]; then
  # The published frame's socket goes to a private runtime folder of the demo.
  export XDG_RUNTIME_DIR="$demo_home/run"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  zv_start_xvfb
  echo "No display found: running on the virtual display $DISPLAY (Xvfb)."
fi
# The X server's cookie stays where it is, although HOME changes for the application.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"

# Id of the main window, empty while it does not exist. (JUCE names its windows through
# _NET_WM_NAME only, which `xwininfo -name` does not search; the tree listing shows it.)
main_window_id() {
  xwininfo -root -tree 2>/dev/null | awk '/"Zorvane Viewer Lite"/ { print $1; exit }'
}

app_pid=""
simulator_pid=""
cleanup() { zv_stop_processes $simulator_pid $app_pid; }
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "Starting the application ($ZV_BUILD/bin/ZorvaneViewerLite, application data in $demo_home)"
HOME="$demo_home" "$ZV_BUILD/bin/ZorvaneViewerLite" >"$ZV_BUILD/demo-app.log" 2>&1 &
app_pid=$!

for _ in $(seq 1 300); do
  [ -n "$(main_window_id)" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "The application stopped; see $ZV_BUILD/demo-app.log" >&2; exit 1; }
  sleep 0.2
done

echo "Starting the deck feed simulator (log: $ZV_BUILD/demo-simulator.log)"
"$ZV_BUILD/bin/feed_simulator" "$@" >"$ZV_BUILD/demo-simulator.log" 2>&1 &
simulator_pid=$!
sleep 1
if ! kill -0 "$simulator_pid" 2>/dev/null; then
  cat "$ZV_BUILD/demo-simulator.log" >&2
  exit 1
fi

started=$SECONDS
shot_taken=0
echo "Running. Press Ctrl+C to stop$([ "$headless" = 0 ] && echo ", or close the window")."
while kill -0 "$app_pid" 2>/dev/null && kill -0 "$simulator_pid" 2>/dev/null; do
  if [ "$headless" = 1 ] && [ "$shot_taken" = 0 ] && [ $((SECONDS - started)) -ge "${ZV_DEMO_SHOT_AFTER:-8}" ]; then
    window=$(main_window_id)
    import -window "${window:-root}" "$screenshot" 2>/dev/null || import -window root "$screenshot"
    echo "Screenshot of the window saved to $screenshot"
    echo "More with: DISPLAY=$DISPLAY import -window root shot.png"
    if [ "$publish" = true ]; then
      # One frame from the shared-memory socket, its transparent background laid on black.
      raw="$ZV_BUILD/demo-frame.rgba"
      if timeout 20 gst-launch-1.0 -q shmsrc socket-path="$XDG_RUNTIME_DIR/zorvane-viewer-lite.shm" \
           is-live=true num-buffers=1 \
           ! video/x-raw,format=RGBA,width=1920,height=1080,framerate=60/1 \
           ! filesink location="$raw" >/dev/null 2>&1 \
         && convert -size 1920x1080 -depth 8 "rgba:$raw" -background black -flatten "$frame_shot"; then
        echo "Published frame saved to $frame_shot"
      else
        echo "No published frame could be read" >&2
      fi
      rm -f "$raw"
    fi
    shot_taken=1
  fi
  if [ -n "${ZV_DEMO_SECONDS:-}" ] && [ $((SECONDS - started)) -ge "$ZV_DEMO_SECONDS" ]; then
    break
  fi
  sleep 0.5
done
echo "Demo stopped."
