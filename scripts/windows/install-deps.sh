#!/usr/bin/env bash
# Installs the Debian packages the Windows build and its tests under Wine need, and a deb-src
# entry (a sources file of our own) for the same Debian registry, so that apt-get source can fetch
# the sources of the libraries built for Windows (scripts/windows/build-libraries.sh).
# Idempotent: a second run costs a dpkg query and a file comparison.
set -euo pipefail

packages=(
  cmake ninja-build ccache pkg-config dpkg-dev
  # the cross compiler (posix threads) and zlib built for MinGW
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev
  # JUCE's CMake package and module sources; Ableton Link and asio (headers for every platform)
  juce-modules-source ableton-link-dev libasio-dev
  # the installer
  nsis
  # the tests: Wine 8 (64-bit), a virtual display, screenshots; the end-to-end test drives the
  # window with xdotool and reads the overlay page in headless Chromium
  wine wine64 xvfb xauth x11-utils imagemagick python3 xdotool chromium python3-websockets
)

SOURCES_FILE=/etc/apt/sources.list.d/zorvane-src.sources
BASE_SOURCES=/etc/apt/sources.list.d/debian.sources

# The deb-src twin of Debian's own entries (same registry, suites and keys).
wanted_sources() {
  if [ -f "$BASE_SOURCES" ]; then
    echo "# Made by scripts/windows/install-deps.sh: the sources of $BASE_SOURCES' packages."
    sed -e 's/^Types:.*/Types: deb-src/' "$BASE_SOURCES"
  else
    cat <<'SOURCES'
# Made by scripts/windows/install-deps.sh: the sources of Debian's packages.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
}

update_needed=0
if [ "$(cat "$SOURCES_FILE" 2>/dev/null)" != "$(wanted_sources)" ]; then
  wanted_sources >"$SOURCES_FILE"
  update_needed=1
fi
# The source lists themselves may be missing (a cleaned apt cache).
if ! apt-get source --print-uris -qq libogg >/dev/null 2>&1; then
  update_needed=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
if [ "$update_needed" = 1 ] || [ ${#missing[@]} -gt 0 ]; then
  apt-get -o DPkg::Lock::Timeout=1200 update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "${missing[@]}"
fi
