#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address + undefined-behaviour sanitizers) from the
# decoder/protocol sources alone, then runs it for a bounded time on a copy of its seed corpus.
# Any finding (crash, sanitizer report, leak, timeout) makes libFuzzer exit non-zero, and so
# this script and the CTest test that calls it.
#
# usage: run-fuzzer.sh <parse|dispatch> <source root> <work folder> [seconds]
set -euo pipefail

target="$1"
root="$2"
work="$3/fuzz-$target"
seconds="${4:-60}"

# The program's sources come from the layer table's groups (cmake/layers.txt), so a file added
# to the decoder or the protocol is fuzzed without an edit here.
case "$target" in
  parse)    groups=(msgpack) ;;
  dispatch) groups=(msgpack protocol) ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
mapfile -t program < <(python3 "$root/scripts/check-layers.py" "$root" --sources "${groups[@]}")
if [ "${#program[@]}" -eq 0 ]; then
  echo "no sources in groups ${groups[*]} of cmake/layers.txt" >&2
  exit 2
fi
sources=("tests/fuzz/$(tr '[:lower:]' '[:upper:]' <<< "${target:0:1}")${target:1}Fuzzer.cpp" "${program[@]}")

cxx="${CLANGXX:-clang++}"
mkdir -p "$work/corpus"
cd "$root"

"$cxx" -std=c++17 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root" "${sources[@]}" -o "$work/$target-fuzzer"

# The working corpus grows in the build folder; the seeds in the repository stay as they are.
cp -n "$root/tests/fuzz/corpus/$target/"* "$work/corpus/" 2>/dev/null || true

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$work/$target-fuzzer" "$work/corpus" \
  -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" 2>&1 | tee "$work/last-run.log" | \
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|INFO: Seed)" || true
status=${PIPESTATUS[0]}

if [ "$status" -ne 0 ]; then
  echo "fuzzer $target found a problem (exit $status); see $work/last-run.log and artifacts in $work" >&2
  tail -50 "$work/last-run.log" >&2
  exit 1
fi
echo "fuzzer $target: no findings in ${seconds}s"
