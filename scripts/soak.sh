#!/usr/bin/env bash
# Soak runs of the table engine, one after the other, with one summary table
# at the end (figures for a release note, not a timed test):
#   1. tarn_stress: N processes change and read Request and Event for S
#      seconds; the ledgers, `tarn verify` and the lock bytes are checked;
#   2. tarn_stress crash: K times a writer is killed; after each kill the
#      table is checked and, when damaged, repaired;
#   3. every fuzz target (scripts/fuzz.sh) for F seconds.
#
#   scripts/soak.sh                          8 processes x 600 s, 1000 kills,
#                                            each fuzz target 1200 s
#   scripts/soak.sh --processes 4 --stress-seconds 120 --kills 100 --fuzz-seconds 120
#   scripts/soak.sh --no-fuzz                only the stress and crash runs
#   scripts/soak.sh --seed X                 the seed of both stress runs
# Logs go to build/soak/. Exit status 0 when every run passed, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."

processes=8
stress_seconds=600
kills=1000
fuzz_seconds=1200
fuzz=1
seed=$(date +%s)

number() {
  [[ $# -ge 2 && "$2" =~ ^[0-9]+$ && "$2" -gt 0 ]] || {
    echo "soak.sh: $1 needs a number above 0" >&2
    exit 2
  }
}
while (($# > 0)); do
  case "$1" in
    --processes) number "$@"; processes=$2; shift 2 ;;
    --stress-seconds) number "$@"; stress_seconds=$2; shift 2 ;;
    --kills) number "$@"; kills=$2; shift 2 ;;
    --fuzz-seconds) number "$@"; fuzz_seconds=$2; shift 2 ;;
    --seed) number "$@"; seed=$2; shift 2 ;;
    --no-fuzz) fuzz=0; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

build=build
logs=$build/soak
mkdir -p "$logs"
[[ -f "$build/build.ninja" ]] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tarn_stress tarn -j 2 >/dev/null || {
  echo "soak.sh: the build failed" >&2
  exit 2
}
stress=$build/tools/stress/tarn_stress

rows=()
failed=0
row() { rows+=("$(printf '| %-22s | %-70s | %-6s |' "$1" "$2" "$3")"); }

# 1. Processes changing the register's tables together.
log=$logs/stress.log
echo "soak: tarn_stress, $processes processes for $stress_seconds s (log $log)"
"$stress" --processes "$processes" --seconds "$stress_seconds" --seed "$seed" >"$log" 2>&1
status=$?
# Changes: every counted operation but reads, browses, retries and give-ups.
changes=$(awk '/totals over/ {t = 1; next} /tables at the end/ {t = 0}
  t && /^    / && !/^    counter [0-9]+:/ && /: [0-9]+$/ {
    name = $0; sub(/^ +/, "", name); n = name; sub(/: [0-9]+$/, "", n); v = name; sub(/.*: /, "", v)
    if (n !~ /^(reads|browses|retries|gave up)/) s += v } END { print s + 0 }' "$log")
verdict=$( ((status == 0)) && echo PASS || echo FAIL)
((status == 0)) || failed=1
row "stress ${processes}x${stress_seconds}s" \
  "$changes changes done; ledgers, tarn verify and lock bytes checked" "$verdict"

# 2. Writers killed at random points.
log=$logs/crash.log
echo "soak: tarn_stress crash, $kills kills (log $log)"
"$stress" crash --kills "$kills" --seed "$seed" >"$log" 2>&1
status=$?
damaged=$(sed -n 's/.*damage found by tarn verify after \([0-9]*\) kills.*/\1/p' "$log")
survived=$(sed -n 's/.*kills: \([0-9]*\) right before a write call, \([0-9]*\) by a timer.*/\1 \2/p' "$log" |
  awk '{ print $1 + $2 }')
verdict=$( ((status == 0)) && echo PASS || echo FAIL)
((status == 0)) || failed=1
row "crash ${kills} kills" \
  "${survived:-0} kills survived; ${damaged:-?} needed tarn repair" "$verdict"

# 3. The fuzz targets.
if ((fuzz)); then
  echo "soak: fuzz targets, $fuzz_seconds s each (logs build-fuzz/fuzz-*.log)"
  before=$(find build-fuzz/findings -type f 2>/dev/null | wc -l)
  scripts/fuzz.sh --seconds "$fuzz_seconds" >"$logs/fuzz.log" 2>&1
  status=$?
  for target_log in build-fuzz/fuzz-*.log; do
    [[ -f "$target_log" ]] || continue
    name=${target_log##*/fuzz-}
    name=${name%.log}
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$target_log" | tail -1)
    if grep -q "fuzz: $name clean" "$logs/fuzz.log"; then
      row "fuzz $name ${fuzz_seconds}s" "${runs:-?} executions, no finding" PASS
    else
      row "fuzz $name ${fuzz_seconds}s" "${runs:-?} executions, a finding (see $target_log)" FAIL
    fi
  done
  after=$(find build-fuzz/findings -type f 2>/dev/null | wc -l)
  ((status == 0 && after == before)) || failed=1
fi

echo
printf '| %-22s | %-70s | %-6s |\n' run figures result
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..24})" "$(printf -- '-%.0s' {1..72})" \
  "$(printf -- '-%.0s' {1..8})"
printf '%s\n' "${rows[@]}"
exit $failed
