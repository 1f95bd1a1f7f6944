#!/usr/bin/env bash
# Runs Windows programs under Wine (Debian's wine 8, 64-bit) in prefixes of our own, made inside
# the Windows build folder: nothing reaches the real user's Wine prefix or home folder.
#
#   wine.sh start <prefix> [tests]   makes the prefix if it is missing and starts its wineserver
#                                    (persistent, so that programs do not pay its start each time);
#                                    "tests": the user's folders follow %ZV_TEST_HOME%, which each
#                                    test program points at a temporary folder of its own
#   wine.sh run <prefix> <program.exe> [args...]   runs a program there; its exit code is ours
#   wine.sh stop <prefix>            stops the prefix's wineserver (and with it its programs)
#   wine.sh clone <template> <prefix>   a fresh prefix sharing the template's files (hard links):
#                                    for a program in a network namespace of its own, which needs a
#                                    wineserver started inside that namespace
#
# Every Wine process gets WINEDEBUG=-all, no Mono or Gecko installer (mscoree, mshtml off) and no
# menu builder (winemenubuilder off: no desktop entries or file associations on this machine).
set -euo pipefail

zv_wine_env() {
  local prefix="$1"
  export WINEPREFIX="$prefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # Wine links the user's Documents and Desktop to the home folder's: one of the prefix's own.
  export HOME="$prefix.home"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DESKTOP_DIR XDG_DOCUMENTS_DIR
  mkdir -p "$HOME"
}

# The user's folders the tests use, named through %ZV_TEST_HOME% (Wine expands it per process).
redirect_user_folders() {
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
  wine reg add "$key" /v AppData /t REG_EXPAND_SZ /d '%ZV_TEST_HOME%\AppData\Roaming' /f >/dev/null
  wine reg add "$key" /v Personal /t REG_EXPAND_SZ /d '%ZV_TEST_HOME%\Documents' /f >/dev/null
  wine reg add "$key" /v "My Music" /t REG_EXPAND_SZ /d '%ZV_TEST_HOME%\Music' /f >/dev/null
}

command="${1:-}"
case "$command" in
  start)
    prefix="$2"
    kind="${3:-}"
    zv_wine_env "$prefix"
    # The wineserver and the services the first program starts outlive this script: none of them
    # may hold the caller's output open (CTest waits for it to close).
    exec </dev/null >/dev/null 2>&1
    if [ ! -f "$prefix/.zv-ready" ]; then
      rm -rf "$prefix"
      mkdir -p "$prefix"
      wineserver -p
      wineboot -i
      if [ "$kind" = tests ]; then
        redirect_user_folders
      fi
      # The wineserver writes the registry to the disk when it ends (otherwise only every half
      # minute): now, so that a prefix cloned from this one has all of it.
      wineserver -k
      wineserver -w
      touch "$prefix/.zv-ready"
      wineserver -p
      wineboot
    else
      wineserver -p
      wineboot
    fi
    ;;
  run)
    prefix="$2"
    shift 2
    zv_wine_env "$prefix"
    exec wine "$@"
    ;;
  stop)
    prefix="$2"
    zv_wine_env "$prefix"
    wineserver -k 2>/dev/null || true
    ;;
  clone)
    template="$2"
    prefix="$3"
    rm -rf "$prefix" "$prefix.home"
    cp -al "$template" "$prefix"
    # Registry files are rewritten by the wineserver: each clone gets copies of its own.
    for f in system.reg user.reg userdef.reg; do
      if [ -f "$template/$f" ]; then
        rm -f "$prefix/$f"
        cp "$template/$f" "$prefix/$f"
      fi
    done
    ;;
  *)
    echo "usage: $0 start|run|stop|clone ..." >&2
    exit 2
    ;;
esac
