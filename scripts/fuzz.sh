#!/usr/bin/env bash
# Builds the fuzz targets with clang (build/fuzz) and runs them.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#                              each target (or the named ones) for SECONDS (default 60), several
#                              at a time; prints executions and crashes per target. Crashing
#                              inputs are saved in fuzz/corpus/<target>/crashes/, the grown
#                              corpora in build/fuzz/work/.
#   scripts/fuzz.sh --ci       each target over its seed corpus and a short bounded run, several
#                              at a time; fails when one crashes (scripts/test.sh runs this).
# KESTRO_FUZZ_JOBS sets how many compile jobs and targets run at once (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mode=long
seconds=60
case "${1:-}" in
    --ci) mode=ci ;;
    "") ;;
    *[!0-9]*)
        echo "usage: scripts/fuzz.sh [SECONDS | --ci]" >&2
        exit 2
        ;;
    *) seconds="$1" ;;
esac
[ $# -gt 0 ] && shift
jobs="${KESTRO_FUZZ_JOBS:-$(nproc)}"
build="$root/build/fuzz"
ci_runs=3000

bash scripts/setup-deps.sh

# The targets need clang 15 or later: older ones cannot compile coroutines under the
# address sanitizer, nor std::source_location with this standard library.
compiler=""
for candidate in clang++-16 clang++; do
    command -v "$candidate" >/dev/null || continue
    if [ "$("$candidate" -dumpversion | cut -d. -f1)" -ge 15 ]; then
        compiler="$candidate"
        break
    fi
done
if [ -z "$compiler" ]; then
    echo "fuzz: no clang 15 or later installed; the fuzz targets are skipped"
    exit 0
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
if ! cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
    grep -v '^\[' "$build/build.log" | tail -n 60 >&2
    echo "fuzz: the build failed" >&2
    exit 1
fi

if [ "$mode" = long ] && [ $# -gt 0 ]; then
    targets=("$@")
    for target in "${targets[@]}"; do
        [ -x "$build/fuzz_$target" ] || { echo "fuzz: no target $target" >&2; exit 2; }
    done
else
    mapfile -t targets < <(cd fuzz && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Named, since the sanitizers of this clang do not find the installed symbolizer themselves.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
fi

max_len() {
    case "$1" in
        needle_page) echo 2048 ;;  # the page's markup pass grows slow on long pages
        *) echo 4096 ;;
    esac
}

# A target's working corpus: its seed files (not the crashes/ of faults still open) added
# to what earlier runs found.
work_corpus() {
    local folder="$build/work/$1"
    [ "$mode" = ci ] && rm -rf "$folder"
    mkdir -p "$folder"
    find "fuzz/corpus/$1" -maxdepth 1 -type f -exec cp -f {} "$folder/" \;
    echo "$folder"
}

options() {
    # The code's own messages to stderr are dropped (-close_fd_mask=2); libFuzzer and the
    # sanitizers still report.
    echo "-max_len=$(max_len "$1") -timeout=10 -rss_limit_mb=2048 -print_final_stats=1" \
        "-close_fd_mask=2"
}

# One target over its seeds and a bounded run; its verdict goes to ci/<target>.status.
run_ci() {
    local target="$1" corpus seeds log status=0
    corpus="$(work_corpus "$target")"
    seeds="$(find "$corpus" -type f | wc -l)"
    log="$build/ci/$target.log"
    # shellcheck disable=SC2046
    "$build/fuzz_$target" $(options "$target") -runs="$ci_runs" -seed=1 \
        -artifact_prefix="$build/ci/$target-" "$corpus" >"$log" 2>&1 || status=$?
    echo "$status $seeds" >"$build/ci/$target.status"
}

if [ "$mode" = ci ]; then
    mkdir -p "$build/ci"
    running=0
    for target in "${targets[@]}"; do
        if [ "$running" -ge "$jobs" ]; then
            wait -n
            running=$((running - 1))
        fi
        run_ci "$target" &
        running=$((running + 1))
    done
    wait
    crashed=0
    for target in "${targets[@]}"; do
        read -r status seeds <"$build/ci/$target.status"
        if [ "$status" -ne 0 ]; then
            tail -n 40 "$build/ci/$target.log" >&2
            echo "fuzz: $target crashed; the input is in $build/ci/" >&2
            crashed=1
        else
            echo "fuzz: $target ok ($seeds seeds, $ci_runs runs)"
        fi
    done
    exit "$crashed"
fi

# One target for the given time. A crash ends a libFuzzer run, so the run starts again for
# what is left of the time (at most ten times: a fault found at once is found every time).
run_long() {
    local target="$1" corpus log crashes deadline left restarts=0
    corpus="$(work_corpus "$target")"
    crashes="fuzz/corpus/$target/crashes"
    log="$build/long/$target.log"
    mkdir -p "$crashes"
    : >"$log"
    deadline=$((SECONDS + seconds))
    while left=$((deadline - SECONDS)) && [ "$left" -gt 0 ] && [ "$restarts" -lt 10 ]; do
        # shellcheck disable=SC2046
        "$build/fuzz_$target" $(options "$target") -max_total_time="$left" \
            -artifact_prefix="$crashes/" "$corpus" >>"$log" 2>&1 && break
        restarts=$((restarts + 1))
    done
    rmdir "$crashes" 2>/dev/null || true
}

mkdir -p "$build/long"
echo "fuzz: ${#targets[@]} targets, $seconds s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_long "$target" &
    running=$((running + 1))
done
wait

printf '%-20s %14s %10s %8s %8s\n' target executions exec/s crashes distinct
total_crashes=0
for target in "${targets[@]}"; do
    log="$build/long/$target.log"
    executions="$(awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}' "$log")"
    crashes="$(awk '/Test unit written to/ {n++} END {print n + 0}' "$log")"
    # Faults told apart by the sanitizer's summary (its kind and place); a summary of
    # libFuzzer's own only follows one of those.
    distinct="$(awk '/^SUMMARY: / && !/^SUMMARY: libFuzzer: deadly/ {seen[$0] = 1}
        END {print length(seen)}' "$log")"
    printf '%-20s %14s %10s %8s %8s\n' "$target" "$executions" "$((executions / seconds))" \
        "$crashes" "$distinct"
    total_crashes=$((total_crashes + crashes))
done
if [ "$total_crashes" -gt 0 ]; then
    echo "fuzz: crashing inputs are in fuzz/corpus/*/crashes/, the reports in $build/long/"
fi
