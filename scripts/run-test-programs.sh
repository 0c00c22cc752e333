#!/usr/bin/env bash
# Runs every test program whole, all of its cases in one process and in shuffled order, and
# fails when any program fails. ctest runs each case in a process of its own, which hides
# the faults of work that outlives the case that started it; this run shows them.
#
#   run-test-programs.sh BUILD_DIR [SEED...]
#
# With no seed each program runs once with a seed gtest picks (it prints it, so a failing
# order can be run again); with seeds it runs once per seed, all runs in one pool, the
# programs whose cases took longest in the last ctest run first (so that the longest ones do
# not start last and leave the other cores idle). Most of a test program's time is waiting
# (timers, the test service, the helper), so KESTRO_WHOLE_JOBS programs run side by side
# (default: three per core), each at most KESTRO_WHOLE_LIMIT seconds
# (default 900: the end-to-end program, the longest, takes about 60 s on a busy machine);
# the logs go to KESTRO_WHOLE_LOGS (default: BUILD_DIR/whole-programs).
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(0)
jobs="${KESTRO_WHOLE_JOBS:-$((3 * $(nproc)))}"
limit="${KESTRO_WHOLE_LIMIT:-900}"
logs="${KESTRO_WHOLE_LOGS:-$build/whole-programs}"
rm -rf "$logs"
mkdir -p "$logs"

# The programs ctest knows, each once, from the test list of the build, longest first: the
# seconds of their cases as ctest last measured them (Testing/Temporary/CTestCostData.txt;
# a case it has not measured counts as one second).
costs="$build/Testing/Temporary/CTestCostData.txt"
mapfile -t programs < <(cd "$build" && ctest --show-only=json-v1 |
    jq -r '.tests[] | select(.command[0] // "" | test("/test_[^/]*$")) |
        "\(.name)\t\(.command[0])"' |
    awk -F'\t' -v costs="$costs" '
        BEGIN { while ((getline line < costs) > 0) {
                    if (line == "---") break
                    # "NAME RUNS SECONDS", the name possibly with spaces
                    n = split(line, f, " ")
                    if (n >= 3) cost[substr(line, 1, length(line) - length(f[n]) - length(f[n - 1]) - 2)] = f[n] } }
        { program[$2] += ($1 in cost) ? cost[$1] : 1 }
        END { for (p in program) printf "%f\t%s\n", program[p], p }' |
    sort -t$'\t' -k1,1gr -k2,2 | cut -f2)
if [ ${#programs[@]} -eq 0 ]; then
    echo "no test programs found in $build" >&2
    exit 1
fi

run_one() {
    local program="$1" seed="$2" name log
    name="$(basename "$program")"
    log="$logs/$name-seed$seed.log"
    local started=$SECONDS status=0
    (cd "$build/bin" &&
        QT_QPA_PLATFORM=offscreen KESTRO_BIN_DIR="$build/bin" \
            timeout --kill-after=30 "$limit" "$program" --gtest_shuffle \
            --gtest_random_seed="$seed" >"$log" 2>&1) || status=$?
    if [ "$status" -eq 0 ]; then
        echo "pass  $name seed $seed ($((SECONDS - started)) s)"
    else
        echo "FAIL  $name seed $seed: exit $status ($((SECONDS - started)) s), log $log"
        grep -E '^\[  FAILED  \]|Randomizing|AddressSanitizer|runtime error|SUMMARY' "$log" |
            head -20 | sed 's/^/      /'
        tail -5 "$log" | sed 's/^/      | /'
        return 1
    fi
}
export -f run_one
export build logs limit

failed=0
for program in "${programs[@]}"; do
    for seed in "${seeds[@]}"; do printf '%s\n%s\n' "$program" "$seed"; done
done | xargs -d '\n' -n 2 -P "$jobs" bash -c 'run_one "$1" "$2"' _ || failed=1
if [ "$failed" -ne 0 ]; then
    echo "some test programs failed when run whole" >&2
    exit 1
fi
echo "every test program passed whole"
