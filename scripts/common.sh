# Shared by the scripts: build folder, ccache settings and a virtual display.
ZV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZV_BUILD="${ZV_BUILD:-$ZV_ROOT/build}"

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
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -noreset -nolisten tcp +extension GLX >/tmp/zv-xvfb-$n.log 2>&1 &
      ZV_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
      done
      xprop -root -f WM_PROTOCOLS 32a -set ZV_ATOMS WM_PROTOCOLS >/dev/null 2>&1 || true
      xprop -root -f WM_DELETE_WINDOW 32a -set ZV_ATOMS2 WM_DELETE_WINDOW >/dev/null 2>&1 || true
      # JUCE reads WM_STATE (and _NET_WM_STATE) of every window it puts on screen; without a
      # window manager those atoms do not exist and the read is a fatal X error.
      xprop -root -f WM_STATE 32a -set ZV_ATOMS3 WM_STATE >/dev/null 2>&1 || true
      xprop -root -f _NET_WM_STATE 32a -set ZV_ATOMS4 _NET_WM_STATE >/dev/null 2>&1 || true
      return 0
    fi
  done
  echo "No free X display number found" >&2
  return 1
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
