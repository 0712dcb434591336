#!/usr/bin/env bash
# Builds the libFuzzer targets of the table engine (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ with every check, and the
# cursor target again in build-fuzz-loop/ for its fuzzing loop, without the
# check that costs it most and finds least (below).
# Writes the seed corpus of small valid tables and runs every target in turn.
#   scripts/fuzz.sh                  each target 30 seconds (the CI budget)
#   scripts/fuzz.sh --long 3600      each target 3600 seconds
#   scripts/fuzz.sh --seconds N      each target N seconds
#   scripts/fuzz.sh [...] NAME...    only these targets (data_file, index_file,
#                                    blob_file, table, and cursor once it exists)
# The corpora grow in build-fuzz/corpus/<target> from run to run. After its
# fuzzing run each target replays its whole corpus once more through the
# build with every check, with stack use-after-return detection, allocation
# stacks and a leak check of every input (too slow for the loop, see below).
# A crash, a sanitizer report, a hang (10 s per input) or memory above 2 GB
# leaves its input in build-fuzz/findings/ and fails the run; replay one with
#   build-fuzz/fuzz/tarn_fuzz_<target> build-fuzz/findings/<file>
# The summary gives each target's runs, executions per second and coverage.
# Set TARN_WERROR=1 to turn compiler warnings into errors (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
targets=()
while (($# > 0)); do
  case "$1" in
    --long | --seconds)
      [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: $1 needs a number of seconds" >&2; exit 2; }
      seconds=$2
      shift 2
      ;;
    -h | --help)
      sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "fuzz.sh: unknown option $1" >&2
      exit 2
      ;;
    *)
      targets+=("$1")
      shift
      ;;
  esac
done

scripts/bootstrap.sh

# build: every sanitizer check, the seeds, the corpora, the findings, the
# replays and the loops of the other targets.
# loop_build: the loop_targets for their fuzzing loops, built without the
# undefined-behaviour sanitizer's dynamic type check (vptr): it hashes the
# object's type on every polymorphic member call and cast (file access,
# pages, caches, key orders, cursors all go through virtual calls), and it
# reports only a call through a pointer to the wrong type, which the replay
# with every check still finds in any input the loop kept. Its branches are
# also about 30% of the cursor target's coverage counters, which libFuzzer's
# feature bookkeeping walks after every run: without it the cursor target
# runs a quarter to a third more inputs per CPU second with the same coverage
# (fuzz/README.md). The index file and table targets gained little (0 to
# 16%) and found about 1% fewer features in equal runs: those branches act
# as features that steer their mutations, so they keep the check in the
# loop, as do the targets it was not measured for.
build="build-fuzz"
loop_build="build-fuzz-loop"
loop_targets=(cursor)
werror=OFF
[[ "${TARN_WERROR:-0}" == 1 ]] && werror=ON
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 2)) && jobs=2

for dir in "$build" "$loop_build"; do
  loop=OFF
  build_targets=(tarn_fuzz_all)
  if [[ "$dir" == "$loop_build" ]]; then
    loop=ON
    build_targets=("${loop_targets[@]/#/tarn_fuzz_}")
  fi
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARN_FUZZ=ON -DTARN_FUZZ_LOOP=$loop -DTARN_BUILD_APP=OFF -DTARN_BUILD_BENCH=OFF \
    -DTARN_BUILD_TESTS=OFF -DTARN_WERROR=$werror >/dev/null
  cmake --build "$dir" --target "${build_targets[@]}" -j "$jobs"
done

if ((${#targets[@]} == 0)); then
  for binary in "$build"/fuzz/tarn_fuzz_*; do
    name=${binary##*/tarn_fuzz_}
    [[ "$name" == seeds ]] && continue
    targets+=("$name")
  done
fi

rm -rf "$build/seeds"
"$build/fuzz/tarn_fuzz_seeds" "$build/seeds"
mkdir -p "$build/findings"

# Stack use-after-return detection is off in the fuzzing loop: every engine
# error is a C++ exception, and each throw makes the sanitizer sweep its
# whole fake stack, which took two thirds of the time of the index target.
# The replay after each run checks every corpus input with it on.
# libFuzzer's entropic schedule keeps every feature seen fewer times than a
# threshold (255 by default) in a list it searches linearly for each feature
# of each run; our targets hit thousands of features per run, and that
# search took half of the cursor target's time. A threshold of 16 keeps the
# schedule and the list short (coverage after equal runs did not drop). The
# page file target hits a few hundred features and keeps the default, which
# gave it more coverage.
entropic_short=-entropic_feature_frequency_threshold=16
asan_common=detect_leaks=1:allocator_may_return_null=0
# In the fuzzing loop:
# - libFuzzer's own leak check (-detect_leaks=0) is off: it counts every
#   malloc and free of every run. The leak check at exit stays, and the
#   replay checks every corpus input for leaks one by one.
# - no allocation and free stacks are recorded (malloc_context_size=0):
#   every engine error allocates its exception, and unwinding and storing
#   the stack of each allocation took 8% of the index target's time; a finding is
#   replayed (see above) with the stacks.
# - the corpus directory is not re-read every second (-reload=0): it only
#   holds what this run itself wrote, and re-reading ran those inputs again.
asan_loop=$asan_common:detect_stack_use_after_return=0:malloc_context_size=0
loop_flags=(-detect_leaks=0 -reload=0)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# fuzz_stat LOG KEY: the value of libFuzzer's final "stat::KEY:" line.
fuzz_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -1; }

failed=()
summary=()
for name in "${targets[@]}"; do
  binary="$build/fuzz/tarn_fuzz_$name"
  [[ -x "$binary" ]] || { echo "fuzz.sh: no target $name" >&2; exit 2; }
  loop_binary=$binary
  [[ " ${loop_targets[*]} " == *" $name "* ]] && loop_binary="$loop_build/fuzz/tarn_fuzz_$name"
  corpus="$build/corpus/$name"
  log="$build/fuzz-$name.log"
  replay_log="$build/replay-$name.log"
  mkdir -p "$corpus"
  entropic=$entropic_short
  [[ "$name" == page_file ]] && entropic=-entropic=1
  echo "fuzz: $name for ${seconds}s (log $log)"
  status=0
  ASAN_OPTIONS=$asan_loop \
    "$loop_binary" "$corpus" "$build/seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=131072 "$entropic" "${loop_flags[@]}" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" \
    >"$log" 2>&1 || status=$?
  runs=$(fuzz_stat "$log" number_of_executed_units)
  per_second=$(fuzz_stat "$log" average_exec_per_sec)
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  if ((status == 0)); then
    # -runs=0: execute every corpus input once, mutate nothing. Nothing is
    # scheduled either, so the entropic bookkeeping (half the replay's time
    # at the default threshold) is off. The build with every check.
    ASAN_OPTIONS=$asan_common:detect_stack_use_after_return=1 \
      "$binary" "$corpus" -runs=0 -entropic=0 -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
      -artifact_prefix="$build/findings/$name-" >"$replay_log" 2>&1 || status=$?
    ((status == 0)) || log=$replay_log
  fi
  if ((status != 0)); then
    echo "fuzz: $name FAILED after ${runs:-?} runs:" >&2
    grep -E "^(==[0-9]+==|SUMMARY|.*runtime error|artifact_prefix|Test unit written)" "$log" | head -20 >&2 || true
    failed+=("$name")
  else
    echo "fuzz: $name clean, ${runs:-?} runs, corpus $(find "$corpus" -type f | wc -l) inputs"
  fi
  summary+=("$(printf '%-12s %10s runs %7s exec/s  %s' "$name" "${runs:-?}" "${per_second:-?}" "${coverage:-?}")")
done

echo "fuzz: summary (${seconds}s per target)"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
  echo "fuzz: findings in ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
