#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets with clang++ in BUILD_DIR
# (first argument, default build-fuzz), seeds their corpora from the built
# data files, the default high-score table and fuzz/corpus/, and runs each
# target for FUZZ_SECONDS (default 60). A crash, an out-of-bounds access,
# undefined behaviour, a leak or an input that hangs fails the run; the
# input that did it is kept in BUILD_DIR/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_FUZZ=ON -DQV_SDL=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"
root=$(cd "$build" && pwd)
mkdir -p "$root/artifacts"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:quarantine_size_mb=64
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Seeds: what the game ships, the table it writes when there is none, and
# the inputs kept in the source tree (former findings among them).
seed() {
  local name=$1
  mkdir -p "$root/corpus/$name"
  if [ -d "$src/fuzz/corpus/$name" ]; then cp -f "$src/fuzz/corpus/$name"/* "$root/corpus/$name/"; fi
}
seed sprites && cp -f "$root/qorvan.spr" "$root/corpus/sprites/"
seed titles && cp -f "$root/qorvan.scn" "$root/corpus/titles/"
seed hiscore
if ! QV_FUZZ_SEED="$root/corpus/hiscore/default.hi" "$root/fuzz/hiscore_fuzz" -runs=0 \
  "$root/corpus/hiscore" >"$root/artifacts/hiscore-seed.log" 2>&1; then
  echo "fuzz: making the default table's seed failed:" >&2
  cat "$root/artifacts/hiscore-seed.log" >&2
  exit 1
fi
seed script
seed submission
seed settings
seed replay_header

# Longest inputs: a little past each file's real size.
declare -A maxlen=([sprites]=12000 [titles]=131072 [hiscore]=256 [script]=4096 [submission]=8192
  [settings]=4096 [replay_header]=2048)

passed=0 failed=0
for name in sprites titles hiscore script submission settings replay_header; do
  log="$root/artifacts/$name.log"
  echo "== fuzz $name: ${seconds}s"
  if "$root/fuzz/${name}_fuzz" "$root/corpus/$name" -max_total_time="$seconds" \
    -max_len="${maxlen[$name]}" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/artifacts/$name-" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | tr '\n' ' ' || true
    echo
    passed=$((passed + 1))
  else
    echo "fuzz $name FAILED:"
    grep -vE '^(#[0-9]|INFO:|MERGE)' "$log" | tail -60
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
