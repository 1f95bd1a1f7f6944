#!/usr/bin/env bash
# Long fuzz runs, one target after another: the MessagePack decoder (parse), datagram dispatch,
# chunk reassembly and the waveform file loader, each for the given minutes (default 10), with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer. Not part of the test command, which runs
# each for a minute. ZV_FUZZ_RUNS=N stops a target after N executions instead (the minutes are
# then the upper bound); ZV_FUZZ_TARGETS="parse loader" picks targets. Each target keeps its
# growing corpus and any finding in build/fuzz-long/fuzz-<target>/; exits non-zero on a finding.
#
# usage: scripts/fuzz.sh [minutes]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

minutes="${1:-10}"
targets=(${ZV_FUZZ_TARGETS:-parse dispatch reassembly loader})
work="$ZV_BUILD/fuzz-long"
mkdir -p "$work"

command -v clang++ >/dev/null || "$ZV_ROOT/scripts/install-deps.sh"

failed=()
for target in "${targets[@]}"; do
  echo "== $target: up to $minutes min${ZV_FUZZ_RUNS:+ or $ZV_FUZZ_RUNS executions}"
  started=$(date +%s)
  if FUZZ_RUNS="${ZV_FUZZ_RUNS:-}" "$ZV_ROOT/tests/fuzz/run-fuzzer.sh" "$target" "$ZV_ROOT" "$work" \
       $((minutes * 60)); then
    :
  else
    failed+=("$target")
  fi
  echo "== $target: $(( $(date +%s) - started )) s"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]}" >&2
  exit 1
fi
echo "no findings"
