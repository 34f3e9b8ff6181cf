#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer, core included) into build/fuzz and runs each for a bounded time, starting from
# the seeds in tests/fuzz/corpus/<target>. New inputs go to build/fuzz/corpus/<target>, never
# into the tracked seeds; a crash, leak, sanitizer report or timeout leaves its reproducer
# in build/fuzz/artifacts/<target>/ and fails the run.
#
#   bash scripts/fuzz.sh [--seconds N] [TARGET...]    (default: 20 seconds, every target)
#
# Replay a reproducer: build/fuzz/<target> build/fuzz/artifacts/<target>/crash-...
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$TOP"

seconds=20
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

source "$TOP/scripts/packages.sh"
clang_runtime_package
require_debian_packages clang "$CLANG_RUNTIME" cmake ninja-build pkg-config libpcre2-dev libtbb-dev \
    nlohmann-json3-dev

BUILD=$TOP/build/fuzz
cmake --preset fuzz >/dev/null  # CMakePresets.json, into build/fuzz
cmake --build "$BUILD" -j "${JOBS:-2}"

if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
failed=0
printf '%-18s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for target in "${targets[@]}"; do
  corpus=$BUILD/corpus/$target artifacts=$BUILD/artifacts/$target log=$BUILD/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  status=0
  # The first folder receives new inputs; the tracked seeds are only read. -timeout catches
  # an input that hangs well before the run's own limit.
  "$BUILD/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  # e.g. "#1045552	DONE   cov: 336 ft: 621 corp: 195/2269b lim: 4096 exec/s: 95050 rss: 498Mb"
  done_line=$(grep -a 'DONE ' "$log" | tail -n 1 || true)
  executions=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  field() { sed -n "s/.* $1: \([0-9]*\).*/\1/p" <<<"$done_line"; }
  if [ $status -eq 0 ] && [ -n "$done_line" ]; then
    result=ok
  else
    result="FAILED (exit $status; log $log)"
    failed=1
  fi
  printf '%-18s %12s %8s %8s %8s  %s\n' "$target" "$executions" "$(field cov)" "$(field ft)" \
      "$(field corp)" "$result"
  if [ "$result" != ok ]; then
    grep -a -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$log" | head -n 20 >&2 || true
  fi
done
exit $failed
