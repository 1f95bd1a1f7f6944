#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the tools and the benchmarks need.
# Idempotent: packages already present are skipped, so a second run costs only a dpkg query.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libxcursor-dev libxrender-dev libxinerama-dev libxrandr-dev
  libxcomposite-dev libxext-dev libx11-dev
  libfreetype-dev libfontconfig1-dev libgl-dev libglu1-mesa-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  ableton-link-dev
  # the overlay page's HTTP and WebSocket server
  libcivetweb-dev
  # timecode: LTC audio (libltc), titles matched in Unicode normal form C (GLib)
  libltc-dev libglib2.0-dev
  # fonts so that text renders on Linux
  fonts-dejavu-core
  # Chinese, Japanese and Korean titles (the Noto CJK faces; one collection covers all three)
  fonts-noto-cjk
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils x11-xserver-utils imagemagick libgl1-mesa-dri mesa-utils
  libmsgpack-cxx-dev python3-msgpack python3-liblo python3-jack-client
  liblo-tools jackd2 jack-tools
  ableton-link-utils
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  procps psmisc xdotool
  # interfaces made and brought up inside the tests' network namespaces (ip), sockets listed (ss)
  iproute2
  # the overlay page: a real browser, WebSocket clients, and node for the page's own script
  chromium python3-websockets nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable real-time priority; answer for it.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
