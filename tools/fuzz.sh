#!/usr/bin/env bash
# Runs every fuzz target (tests/fuzz) under libFuzzer, natively with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/fuzz.sh [SECONDS] [merge]
# SECONDS per target (default 15, what the test command runs). Each target
# starts from its committed corpus (tests/fuzz/corpus/<target>, only read)
# and keeps what it finds in build/fuzz/corpus/<target>. A failed check or a
# sanitizer report stops the script with the input saved under
# build/fuzz/crashes/<target>/. With "merge", the inputs that reach new
# coverage are then added to the committed corpus.
# The targets run at the same time, each on a core of its own where the
# machine has them, so the whole run takes about SECONDS; then one line of
# figures per target: executions, executions per second, edges covered,
# coverage features, corpus size, crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/session/hold-build.sh
hold_build build/fuzz

seconds=${1:-15}
merge=${2:-}
targets=(fuzz_text fuzz_cut fuzz_command_line fuzz_path fuzz_shortcut_script fuzz_lzma2)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALO_SANITIZE=address,undefined -DTREVALO_FUZZ=ON >/dev/null
cmake --build build/fuzz --target trevalo_fuzzers

fuzz() {  # TARGET: runs it, its exit code in build/fuzz/TARGET.status
  local target=$1 status=0
  rm -rf "build/fuzz/crashes/$target" "build/fuzz/$target.status"
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/crashes/$target"
  "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$target/" "build/fuzz/corpus/$target" \
    "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 || status=$?
  echo "$status" >"build/fuzz/$target.status"
}
echo "fuzz: ${#targets[@]} targets side by side, $seconds s each"
runs=()
for target in "${targets[@]}"; do
  fuzz "$target" &
  runs+=($!)
done
wait "${runs[@]}"

printf '%-22s %12s %8s %6s %7s %7s %8s\n' target executions exec/s edges features corpus crashes
for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  crashes=build/fuzz/crashes/$target
  log=build/fuzz/$target.log
  status=$(cat "build/fuzz/$target.status")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$done_line")
  found=$(find "$crashes" -type f | wc -l)
  printf '%-22s %12s %8s %6s %7s %7s %8s\n' "$target" "${executions:-?}" "${rate:-?}" "${edges:-?}" \
    "${features:-?}" "${corpus:-?}" "$found"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "$target failed (exit $status); its output: $log" >&2
    grep -E 'fuzz check failed|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    exit 1
  fi
  if [ "$merge" = merge ]; then
    "build/fuzz/tests/fuzz/$target" -merge=1 -max_len=4096 "tests/fuzz/corpus/$target" "$work" \
      >>"$log" 2>&1
  fi
done
