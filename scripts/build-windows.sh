#!/usr/bin/env bash
# Cross-builds the Windows program, its tests and its installer on this Debian machine:
#   build-windows/bin/ZorvaneViewerLite.exe                 the program (no DLL beside it)
#   build-windows/Resources/                                its click samples, beside bin/
#   build-windows/ZorvaneViewerLite-<version>-setup.exe     the installer
# Installs what it needs (scripts/windows/install-deps.sh), builds the libraries Debian does not
# ship for MinGW from Debian's sources once (build-windows/deps), then builds with ccache.
# Idempotent; a second run rebuilds only what changed. Arguments go to `cmake --build` (e.g.
# `--target ZorvaneViewerLite`).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

export ZV_WINDOWS_PREFIX="$ZV_WINDOWS_BUILD/deps/prefix"

"$ZV_ROOT/scripts/windows/install-deps.sh"
"$ZV_ROOT/scripts/windows/build-libraries.sh" "$ZV_WINDOWS_BUILD/deps"

cmake -S "$ZV_ROOT" -B "$ZV_WINDOWS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ZV_ROOT/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DZV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$ZV_WINDOWS_BUILD" -j "$(nproc)" "$@"
