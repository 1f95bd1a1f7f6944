#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address + undefined-behaviour sanitizers) from the
# sources it tests, then runs it on a copy of its seed corpus: every seed first, then new inputs
# until the time limit or, with FUZZ_RUNS=N in the environment, N executions in all.
# Any finding (crash, sanitizer report, leak, timeout) makes libFuzzer exit non-zero, and so
# this script and the CTest test that calls it.
#
# usage: run-fuzzer.sh <parse|dispatch|reassembly|loader> <source root> <work folder> [seconds]
set -euo pipefail

target="$1"
root="$2"
work="$3/fuzz-$target"
seconds="${4:-60}"

# The program's sources come from the layer table's groups (cmake/layers.txt), so a file added
# to the decoder, the protocol, reassembly or the geometry is fuzzed without an edit here.
case "$target" in
  parse)      groups=(msgpack) ;;
  dispatch)   groups=(msgpack protocol) ;;
  reassembly) groups=(msgpack protocol plainid reassembly) ;;
  loader)     groups=(geometry cache ids plainid appdata) ;; # with the framework, below
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
mapfile -t program < <(python3 "$root/scripts/check-layers.py" "$root" --sources "${groups[@]}")
if [ "${#program[@]}" -eq 0 ]; then
  echo "no sources in groups ${groups[*]} of cmake/layers.txt" >&2
  exit 2
fi
sources=("tests/fuzz/$(tr '[:lower:]' '[:upper:]' <<< "${target:0:1}")${target:1}Fuzzer.cpp" "${program[@]}")

cxx="${CLANGXX:-clang++}"
# Each file is compiled on its own, through ccache where there is one: a rerun in the same build
# folder (or a clone beside it) compiles only what changed instead of every file on every run.
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
mkdir -p "$work/corpus" "$work/objects"
cd "$root"

# The loader is framework code: juce_core (and the MD5 of juce_cryptography behind the
# identifiers) is compiled once per work folder with the same address sanitizer, without
# coverage, and linked in.
framework=()
if [ "$target" = loader ]; then
  juce_modules="${JUCE_MODULES:-/usr/share/juce/modules}"
  juce_flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=address -I "$juce_modules"
    -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1 -DJUCE_USE_CURL=0
    -DJUCE_WEB_BROWSER=0 -DJUCE_DISPLAY_SPLASH_SCREEN=0 -DJUCE_REPORT_APP_USAGE=0 -DNDEBUG=1
    -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_cryptography=1)
  mkdir -p "$work/framework"
  for module in juce_core juce_cryptography; do
    if [ ! -s "$work/framework/$module.o" ]; then
      "${launcher[@]}" "$cxx" "${juce_flags[@]}" -w -c "$juce_modules/$module/$module.cpp" \
        -o "$work/framework/$module.o.part"
      mv "$work/framework/$module.o.part" "$work/framework/$module.o"
    fi
    framework+=("$work/framework/$module.o")
  done
  extra_flags=("${juce_flags[@]:5}") # the include folder and the definitions
  link_libs=(-lz -lpthread -ldl -lrt)
else
  extra_flags=()
  link_libs=()
fi

sanitizers=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
objects=()
for source in "${sources[@]}"; do
  object="$work/objects/${source//\//_}.o"
  "${launcher[@]}" "$cxx" -std=c++17 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer-no-link "${sanitizers[@]}" \
    -fsanitize-coverage-ignorelist="$root/tests/fuzz/coverage-ignorelist.txt" \
    -I "$root" "${extra_flags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done
"$cxx" -fsanitize=fuzzer "${sanitizers[@]}" "${objects[@]}" "${framework[@]}" "${link_libs[@]}" \
  -o "$work/$target-fuzzer"

# The working corpus grows in the build folder; the seeds in the repository stay as they are.
cp -n "$root/tests/fuzz/corpus/$target/"* "$work/corpus/" 2>/dev/null || true

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# AddressSanitizer records the stack of every allocation. With its default 30 frames the
# recursive decoder keeps making new stacks: in a long parse run, storing them took about a third
# of the time and the sanitizer's own memory grew past 600 MB. 8 frames still name the
# allocation site in a report, and the stack of a bad access itself is printed whole.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}malloc_context_size=8"
# The fuzzer's own exit status decides: it is taken before anything filters its output.
status=0
"$work/$target-fuzzer" "$work/corpus" \
  -max_total_time="$seconds" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" >"$work/last-run.log" 2>&1 || status=$?
grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|INFO: Seed)" \
  "$work/last-run.log" || true

if [ "$status" -ne 0 ]; then
  echo "fuzzer $target found a problem (exit $status); see $work/last-run.log and artifacts in $work" >&2
  tail -50 "$work/last-run.log" >&2
  exit 1
fi
echo "fuzzer $target: no findings in ${seconds}s${FUZZ_RUNS:+ or $FUZZ_RUNS executions}"
