#!/usr/bin/env bash
# Builds, for 64-bit Windows, the libraries the program links that Debian does not ship for MinGW,
# each from Debian's own source package (apt-get source, from the deb-src entry that
# scripts/windows/install-deps.sh adds), into one prefix:
#   libogg, libvorbis, flac, libpng1.6, libjpeg-turbo   the codecs JUCE reads (Debian's JUCE modules
#                                                       leave out the copies JUCE bundles)
#   civetweb                                            the overlay page's HTTP and WebSocket server
#   googletest                                          the test programs
#   libltc                                              linear timecode
# Only static libraries and headers are built (no programs, tests or documents). A library is built
# once: a stamp names its source version and this script's own contents, so a later run costs one
# apt query per library and rebuilds only what changed.
#
# usage: build-libraries.sh <work folder>    (the prefix is <work folder>/prefix)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkdir -p "$1"
WORK="$(cd "$1" && pwd)"
PREFIX="$WORK/prefix"
TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake"
TRIPLET=x86_64-w64-mingw32
mkdir -p "$WORK/src" "$WORK/build" "$PREFIX/.stamps" "$PREFIX/include" "$PREFIX/lib"
export ZV_WINDOWS_PREFIX="$PREFIX"

RECIPE="$(cat "${BASH_SOURCE[0]}" "$TOOLCHAIN" | sha256sum | cut -c1-12)"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The source versions apt knows, newest first.
source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq
}

# Fetches and unpacks a source package into $WORK/src/<package>, the newest version whose files
# the registry serves in full (Debian's patches applied); prints the folder, then the version, each
# on a line of its own (the folder may hold spaces).
# Only when no version can be fetched in full is the upstream tarball of the newest (its .orig,
# part of the same source package) unpacked as it stands.
unpack_source() {
  local package="$1" dir="$WORK/src/$1" version orig
  rm -rf "$dir" && mkdir -p "$dir"
  for version in $(source_versions "$package"); do
    if (cd "$dir" && apt-get source --download-only -qq "$package=$version" >/dev/null 2>&1) &&
       (cd "$dir" && dpkg-source -q -x "${package}_${version#*:}.dsc" tree >/dev/null 2>&1); then
      printf '%s\n%s\n' "$dir/tree" "$version"
      return 0
    fi
    rm -rf "$dir/tree"
  done
  version="$(source_versions "$package" | head -n1)"
  (cd "$dir" && apt-get source --download-only -qq "$package=$version" >/dev/null 2>&1) || true
  orig="$(ls "$dir/${package}_"*.orig.tar.* 2>/dev/null | head -n1 || true)"
  if [ -z "$orig" ]; then
    echo "could not fetch the source package $package" >&2
    return 1
  fi
  echo "  $package: Debian's packaging files are not served, building its .orig tarball" >&2
  mkdir -p "$dir/tree"
  tar -xf "$orig" -C "$dir/tree" --strip-components=1
  printf '%s\n%s\n' "$dir/tree" "$version (upstream tarball)"
}

cmake_library() { # <source folder> <build folder> <cmake options...>
  local src="$1" build="$2"
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev --no-warn-unused-cli --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "${LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$build" --target install -j "$(nproc)" >/dev/null
}

build_libogg() { cmake_library "$1" "$2" -DINSTALL_DOCS=OFF; }
build_libvorbis() { cmake_library "$1" "$2" -DCMAKE_PREFIX_PATH=/; }
build_flac() {
  cmake_library "$1" "$2" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF \
    -DWITH_FORTIFY_SOURCE=OFF
}
build_libpng1.6() {
  cmake_library "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="/usr/$TRIPLET/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$TRIPLET/include"
}
build_libjpeg-turbo() {
  # Its own install-folder rules take a relative library folder as relative to the current one.
  cmake_library "$1" "$2" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  # As Debian's libjpeg-dev: the private declarations too (JUCE's loader includes them).
  cp "$1/jpegint.h" "$PREFIX/include/jpegint.h"
  # JUCE includes jpeglib.h inside a namespace of its own, after windows.h (whose rpcndr.h has
  # `boolean` already, the same unsigned char), and then names that namespace's `boolean`: in C++
  # the typedef is declared there too (repeating a typedef of the same type is allowed in C++).
  sed -i 's|^#ifndef __RPCNDR_H__ .*|#if !defined(__RPCNDR_H__) \|\| defined(__cplusplus)|' "$PREFIX/include/jconfig.h"
  grep -q 'defined(__cplusplus)' "$PREFIX/include/jconfig.h"
}
build_civetweb() {
  # As Debian builds it (WebSockets on), without TLS, which the overlay server does not use.
  # Its threads look for the stop request between waits of SOCKET_TIMEOUT_QUANTUM (2 s by
  # default), so stopping the server on quitting took up to 2 s of the program's 5: 100 ms here.
  cmake_library "$1" "$2" -DCMAKE_C_FLAGS="-DSOCKET_TIMEOUT_QUANTUM=100" \
    -DCIVETWEB_BUILD_TESTING=OFF -DCIVETWEB_ENABLE_WEBSOCKETS=ON \
    -DCIVETWEB_ENABLE_SERVER_EXECUTABLE=OFF -DCIVETWEB_INSTALL_EXECUTABLE=OFF \
    -DCIVETWEB_ENABLE_SSL=OFF -DCIVETWEB_ENABLE_CXX=OFF -DCIVETWEB_ENABLE_ASAN=OFF \
    -DCIVETWEB_ENABLE_DEBUG_TOOLS=OFF
}
build_googletest() { cmake_library "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }
build_libltc() {
  # Four C files and no generated header: compiled directly (its autotools build needs a
  # configure run and more packages for nothing more).
  local src="$1" build="$2" f
  mkdir -p "$build"
  for f in ltc decoder encoder timecode; do
    ccache_prefix=()
    command -v ccache >/dev/null && ccache_prefix=(ccache)
    "${ccache_prefix[@]}" "$TRIPLET-gcc-posix" -O2 -c "$src/src/$f.c" -I"$src/src" -o "$build/$f.o"
  done
  rm -f "$PREFIX/lib/libltc.a"
  "$TRIPLET-gcc-ar-posix" rcs "$PREFIX/lib/libltc.a" "$build"/*.o
  cp "$src/src/ltc.h" "$PREFIX/include/ltc.h"
}

for package in libogg libvorbis flac libpng1.6 libjpeg-turbo civetweb googletest libltc; do
  newest="$(source_versions "$package" | head -n1)"
  if [ -z "$newest" ]; then
    echo "apt knows no source package $package (is the deb-src entry in place?)" >&2
    exit 1
  fi
  stamp="$PREFIX/.stamps/$package"
  if [ "$(head -n1 "$stamp" 2>/dev/null)" = "$newest $RECIPE" ]; then
    continue
  fi
  start=$SECONDS
  unpacked="$(unpack_source "$package")"
  src="${unpacked%%$'\n'*}"
  built="${unpacked#*$'\n'}"
  echo "== building $package $built for Windows"
  rm -rf "$WORK/build/$package"
  "build_$package" "$src" "$WORK/build/$package"
  # Its licence notice, for the installer: Debian's copyright file, or the upstream licence.
  mkdir -p "$PREFIX/share/notices"
  for notice in "$src/debian/copyright" "$src/COPYING" "$src/LICENSE.md" "$src/LICENSE"; do
    if [ -f "$notice" ]; then
      cp "$notice" "$PREFIX/share/notices/$package.copyright"
      break
    fi
  done
  rm -rf "$WORK/src/$package" "$WORK/build/$package"
  printf '%s %s\nbuilt from %s\n' "$newest" "$RECIPE" "$built" >"$stamp"
  echo "   $package done in $((SECONDS - start)) s"
done
