#!/usr/bin/env bash
# usage: package_test.sh <build folder> <tests/support/python folder>
# Builds the .deb with cpack, installs it with apt-get, checks the installed program's window and
# that its samples lie where it looks for them, then removes the package (also on failure).
set -euo pipefail
build="$1"
support="$2"
work="$(mktemp -d /tmp/zv-package.XXXXXX)"
app_pid=""

cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if dpkg-query -W -f='${Status}' zorvaneviewerlite 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 zorvaneviewerlite >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# One package test at a time on this machine (other checkouts may run theirs): the package is
# installed system-wide.
exec 9>/tmp/zv-package-test.lock
flock -w 600 9

if [ "$(id -u)" -ne 0 ]; then
  echo "package test needs root (apt-get install)" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' zorvaneviewerlite 2>/dev/null | grep -q "install ok installed"; then
  echo "zorvaneviewerlite is already installed on this machine; not touching it" >&2
  trap - EXIT
  rm -rf "$work"
  exit 1
fi

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb="$(ls "$work"/zorvaneviewerlite_*.deb)"
echo "built $(basename "$deb")"
dpkg-deb -f "$deb" Depends Suggests
# The overlay page's server is civetweb: the package says so.
dpkg-deb -f "$deb" Depends | grep -q "libcivetweb1" || { echo "package does not depend on civetweb" >&2; exit 1; }
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents.txt"
for path in ./usr/bin/zorvaneviewerlite ./usr/lib/zorvaneviewerlite/bin/ZorvaneViewerLite \
            ./usr/lib/zorvaneviewerlite/Resources/audio/beat.wav \
            ./usr/lib/zorvaneviewerlite/Resources/audio/downbeat.wav \
            ./usr/share/applications/zorvaneviewerlite.desktop \
            ./usr/share/icons/hicolor/scalable/apps/zorvaneviewerlite.svg; do
  grep -qx "$path" "$work/contents.txt" || { echo "package lacks $path" >&2; exit 1; }
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; exit 1; }

mkdir -p "$work/home"
HOME="$work/home" /usr/bin/zorvaneviewerlite >"$work/app.log" 2>&1 &
app_pid=$!

python3 - "$support" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import x11window
found = x11window.find_window("Zorvane Viewer Lite", timeout=60)
assert found is not None, "the installed program's window did not appear"
print("window %dx%d" % (found[1], found[2]))
assert (found[1], found[2]) == (1200, 900)
PY

# The launcher execs the real program; the metronome looks for its samples in
# Resources/audio beside the folder of the running executable.
exe="$(readlink "/proc/$app_pid/exe")"
[ "$exe" = /usr/lib/zorvaneviewerlite/bin/ZorvaneViewerLite ] || { echo "running $exe" >&2; exit 1; }
for sample in beat.wav downbeat.wav; do
  file="$(dirname "$(dirname "$exe")")/Resources/audio/$sample"
  [ -s "$file" ] || { echo "sample $file missing" >&2; exit 1; }
done
kill -0 "$app_pid" || { echo "the program stopped" >&2; cat "$work/app.log" >&2; exit 1; }
echo "installed program runs from $exe with its samples; package removed on exit"
