#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-19) into build-fuzz/, runs each target once
# over its saved regression inputs, then fuzzes it for the given time on a
# scratch copy of its seed corpus. Exits non-zero if any target fails.
# The seeds of fuzz_fields and fuzz_json are what a local run of 32 minutes
# each (two workers) reached, reduced with -merge=1, so a short run starts
# where that one ended.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: fuzz/run.sh <seconds> [target...]

Runs every target in fuzz/ (or the ones named) for <seconds> each, after its
inputs in fuzz/regressions/<target>/. Inputs that fail are kept in
fuzz/findings/<target>/.

Environment:
  MODPATH_FUZZ_BUILD_DIR  build directory (default: build-fuzz)
  MODPATH_FUZZ_CXX        clang++ to build with (default: clang++-19)
  MODPATH_FUZZ_JOBS       targets fuzzed at the same time (default: nproc)
  MODPATH_FUZZ_WORKERS    fuzzing processes per target (default: 1)
  MODPATH_FUZZ_FINDINGS   where failing inputs go (default: fuzz/findings)
  MODPATH_FUZZ_KEEP_GOING 1: one libFuzzer per target in fork mode with
                          MODPATH_FUZZ_WORKERS children, going on after a
                          failure to collect every failing input
EOF
}

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  usage >&2
  exit 2
fi
seconds=$1
shift

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MODPATH_FUZZ_BUILD_DIR:-$root/build-fuzz}
cxx=${MODPATH_FUZZ_CXX:-clang++-19}
jobs=${MODPATH_FUZZ_JOBS:-$(nproc)}
workers=${MODPATH_FUZZ_WORKERS:-1}
findings=${MODPATH_FUZZ_FINDINGS:-$root/fuzz/findings}
keep_going=${MODPATH_FUZZ_KEEP_GOING:-0}

all_targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  all_targets+=("$(basename "$source" .cpp)")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [ ! -f "$root/fuzz/$t.cpp" ]; then
    echo "fuzz: no target '$t' (have: ${all_targets[*]})" >&2
    exit 2
  fi
done

# --- Build -------------------------------------------------------------------
if ! grep -qs '^MODPATH_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMODPATH_FUZZ=ON -DMODPATH_ADDON=OFF -DMODPATH_TESTS=OFF
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Readable stacks when something is found.
for s in llvm-symbolizer-19 /usr/lib/llvm-19/bin/llvm-symbolizer llvm-symbolizer; do
  if command -v "$s" >/dev/null 2>&1; then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v "$s")
    break
  fi
done
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/modpath-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

dict_for() {
  case "$1" in
    fuzz_json | fuzz_jsonc | fuzz_fields) echo "$root/fuzz/json.dict" ;;
    *) echo "" ;;
  esac
}

declare -A failed=()

# --- Regressions: each saved input once --------------------------------------
for t in "${targets[@]}"; do
  inputs=()
  if [ -d "$root/fuzz/regressions/$t" ]; then
    while IFS= read -r -d '' f; do inputs+=("$f"); done \
      < <(find "$root/fuzz/regressions/$t" -type f -print0 | sort -z)
  fi
  [ ${#inputs[@]} -gt 0 ] || continue
  log="$scratch/$t.regressions.log"
  if "$build/fuzz/$t" -timeout=10 -rss_limit_mb=2048 "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz: $t: ${#inputs[@]} regression inputs pass"
  else
    echo "fuzz: $t: a regression input fails:" >&2
    tail -n 60 "$log" >&2
    failed[$t]=1
  fi
done

# --- Fuzzing -----------------------------------------------------------------
# One libFuzzer process; its exit status goes to worker<N>.status.
run_worker() {
  local t=$1 w=$2
  local args=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$findings/$t/")
  [ "$keep_going" != 1 ] ||
    args+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  local dict
  dict=$(dict_for "$t")
  [ -z "$dict" ] || args+=(-dict="$dict")
  local status=0
  (cd "$scratch/$t" && "$build/fuzz/$t" "${args[@]}" corpus) >"$scratch/$t/worker$w.log" 2>&1 ||
    status=$?
  echo "$status" >"$scratch/$t/worker$w.status"
}

processes=$workers
[ "$keep_going" != 1 ] || processes=1
touch "$scratch/started"
running=0
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t/corpus" "$findings/$t"
  cp "$root/fuzz/corpus/$t"/* "$scratch/$t/corpus/" 2>/dev/null || true
  if [ -d "$root/fuzz/regressions/$t" ]; then
    find "$root/fuzz/regressions/$t" -type f -exec cp {} "$scratch/$t/corpus/" \;
  fi
  for ((w = 1; w <= processes; w++)); do
    while [ "$running" -ge "$((jobs * processes))" ]; do
      wait -n || true
      running=$((running - 1))
    done
    run_worker "$t" "$w" &
    running=$((running + 1))
  done
done
wait

passed=0
for t in "${targets[@]}"; do
  runs=0
  worker_failed=""
  for ((w = 1; w <= processes; w++)); do
    log="$scratch/$t/worker$w.log"
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # Fork mode reports its total on the progress lines instead.
    [ -n "$n" ] || n=$(sed -n 's/^#\([0-9][0-9]*\):.*/\1/p' "$log" | tail -n 1)
    runs=$((runs + ${n:-0}))
    [ "$(cat "$scratch/$t/worker$w.status" 2>/dev/null || echo 1)" = 0 ] || worker_failed=$w
  done
  found=$(find "$findings/$t" -type f -newer "$scratch/started" | wc -l)
  if [ -n "$worker_failed" ] || [ "$found" -gt 0 ]; then
    echo "fuzz: $t FAILED after $runs executions; $found failing input(s) in $findings/$t/:" >&2
    grep -vE '^#[0-9]+' "$scratch/$t/worker${worker_failed:-1}.log" | tail -n 80 >&2
    failed[$t]=1
  else
    echo "fuzz: $t: $runs executions in ${seconds}s x $workers worker(s), nothing found"
  fi
  [ -n "${failed[$t]:-}" ] || passed=$((passed + 1))
done

echo "fuzz: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failing: ${!failed[*]}" >&2
  exit 1
fi
