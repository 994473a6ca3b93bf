#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined sanitizers) in their own build folder
# and runs each from a fresh copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); every target when none is named. Prints one line per target
# (executions, final coverage, corpus size, "clean" or the input that failed) and exits 1 when any
# target failed. Environment: VEL_FUZZ_BUILD (build folder, default build-fuzz), VEL_FUZZ_JOBS
# (targets run at once, and build jobs; default the number of cores), VEL_FUZZ_RSS_MB (memory
# limit per target, default 2048), VEL_FUZZ_TIMEOUT (seconds one input may take, default 25).
#
# Each run keeps its corpus and log under BUILD/fuzz/TARGET/, and the inputs that failed, from
# every run, in BUILD/fuzz/TARGET/failed/. Inputs that raise coverage may be merged into a seed
# corpus by hand, keeping it small:
#   BUILD/.../TARGET -merge=1 SEED_DIR BUILD/fuzz/TARGET/corpus
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
build=${VEL_FUZZ_BUILD:-build-fuzz}
jobs=${VEL_FUZZ_JOBS:-$(nproc)}
rss_mb=${VEL_FUZZ_RSS_MB:-2048}
input_timeout=${VEL_FUZZ_TIMEOUT:-25}

bash scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEL_FUZZ=ON -DVEL_SANITIZE=address,undefined -DVEL_BUILD_TESTS=ON -DVEL_BUILD_BENCH=OFF >/dev/null

list="$build/fuzz-targets.txt"
declare -A exe_of corpus_of
known=()
while IFS=$'\t' read -r name exe corpus; do
  [[ -n $name ]] || continue
  known+=("$name")
  exe_of[$name]=$exe
  corpus_of[$name]=$corpus
done <"$list"

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=("${known[@]}")
fi
for t in "${targets[@]}"; do
  if [[ -z ${exe_of[$t]+x} ]]; then
    echo "fuzz.sh: no fuzz target named '$t' (known: ${known[*]})" >&2
    exit 2
  fi
done

cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Runs one target and prints its summary line; its exit status goes to BUILD/fuzz/TARGET/status.
run_target() {
  local name=$1 dir="$build/fuzz/$1"
  rm -rf "$dir/corpus"
  mkdir -p "$dir/corpus" "$dir/failed"
  local seeds=0
  if [[ -n ${corpus_of[$name]} && -d ${corpus_of[$name]} ]]; then
    cp -R "${corpus_of[$name]}/." "$dir/corpus/"
    seeds=$(find "$dir/corpus" -type f | wc -l)
  fi
  local rc=0
  "${exe_of[$name]}" "$dir/corpus" -max_total_time="$seconds" -rss_limit_mb="$rss_mb" \
    -timeout="$input_timeout" -artifact_prefix="$dir/failed/" -print_final_stats=1 \
    >"$dir/log" 2>&1 || rc=$?

  local execs cov size verdict failed
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n1)
  cov=$(grep -o ' cov: [0-9]*' "$dir/log" | tail -n1 | grep -o '[0-9]*' || true)
  size=$(find "$dir/corpus" -type f | wc -l)
  if [[ $rc -eq 0 ]]; then
    verdict=clean
  else
    failed=$(sed -n 's/.*Test unit written to //p' "$dir/log" | tail -n1)
    verdict="FAILED (exit $rc): ${failed:-no input kept} (log $dir/log)"
  fi
  echo "$rc" >"$dir/status"
  printf '%-28s executions %10s  coverage %6s  corpus %5s (seeds %s)  %s\n' \
    "$name" "${execs:-?}" "${cov:-?}" "$size" "$seeds" "$verdict"
}

echo "fuzzing ${#targets[@]} target(s), ${seconds} s each, up to ${jobs} at once"
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failures=0
for t in "${targets[@]}"; do
  [[ $(cat "$build/fuzz/$t/status" 2>/dev/null) == 0 ]] || failures=$((failures + 1))
done
if ((failures)); then
  echo "$failures target(s) failed"
  exit 1
fi
echo "every target clean"
