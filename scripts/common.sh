# Shared by the scripts: build folder, ccache settings and a virtual display.
ZV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZV_BUILD="${ZV_BUILD:-$ZV_ROOT/build}"
# The Windows build (scripts/build-windows.sh), cross-compiled with MinGW, tested under Wine.
ZV_WINDOWS_BUILD="${ZV_WINDOWS_BUILD:-$ZV_ROOT/build-windows}"

# ccache hits across clone folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ZV_ROOT")}"
export CCACHE_NOHASHDIR=1

zv_configure_and_build() {
  cmake -S "$ZV_ROOT" -B "$ZV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ZV_BUILD" -j "$(nproc)" "$@"
}

# Starts Xvfb on a free display and exports DISPLAY. With no window manager, JUCE answers a
# window's close request only if WM_PROTOCOLS and WM_DELETE_WINDOW already exist, so they are
# interned first (-noreset keeps them alive when that first client disconnects).
zv_start_xvfb() {
  # Xvfb picks a free display itself and writes its number to the descriptor given to
  # -displayfd once it accepts connections; nothing is guessed from lock files.
  local number_file log n=""
  number_file="$(mktemp /tmp/zv-xvfb-display.XXXXXX)"
  log="$(mktemp /tmp/zv-xvfb.XXXXXX.log)"
  # ZV_XVFB_SCREEN: another screen size (a window measured at display scale 2 needs more room).
  # ZV_XVFB_NO_GLX=1: a display without OpenGL (GLX), as some remote desktops offer.
  local glx="+extension"
  [ -n "${ZV_XVFB_NO_GLX:-}" ] && glx="-extension"
  Xvfb -displayfd 3 -screen 0 "${ZV_XVFB_SCREEN:-1920x1080x24}" -noreset -nolisten tcp "$glx" GLX \
    3>"$number_file" >"$log" 2>&1 &
  ZV_XVFB_PID=$!
  for _ in $(seq 1 200); do
    n="$(tr -dc '0-9' <"$number_file")"
    [ -n "$n" ] && break
    kill -0 "$ZV_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  if [ -z "$n" ] || ! kill -0 "$ZV_XVFB_PID" 2>/dev/null; then
    echo "Xvfb did not start (log: $log)" >&2
    cat "$log" >&2
    return 1
  fi
  export DISPLAY=":$n"
  xprop -root -f WM_PROTOCOLS 32a -set ZV_ATOMS WM_PROTOCOLS >/dev/null 2>&1 || true
  xprop -root -f WM_DELETE_WINDOW 32a -set ZV_ATOMS2 WM_DELETE_WINDOW >/dev/null 2>&1 || true
  # JUCE reads WM_STATE (and _NET_WM_STATE) of every window it puts on screen; without a
  # window manager those atoms do not exist and the read is a fatal X error.
  xprop -root -f WM_STATE 32a -set ZV_ATOMS3 WM_STATE >/dev/null 2>&1 || true
  xprop -root -f _NET_WM_STATE 32a -set ZV_ATOMS4 _NET_WM_STATE >/dev/null 2>&1 || true
  # The server must still run (and answer) before the tests use it.
  if ! kill -0 "$ZV_XVFB_PID" 2>/dev/null || ! xdpyinfo >/dev/null 2>&1; then
    echo "Xvfb on $DISPLAY stopped or does not answer (log: $log)" >&2
    cat "$log" >&2
    return 1
  fi
  rm -f "$log"
  return 0
}

zv_stop_xvfb() {
  if [ -n "${ZV_XVFB_PID:-}" ]; then
    kill "$ZV_XVFB_PID" 2>/dev/null || true
    wait "$ZV_XVFB_PID" 2>/dev/null || true
  fi
}

# Stops the given background processes of the calling script (waiting for each), then the virtual
# display if this script started one.
zv_stop_processes() {
  local pid
  for pid in "$@"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  zv_stop_xvfb
}
