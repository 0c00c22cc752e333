#!/usr/bin/env bash
# Builds the application library, the host and every test program with the address and
# undefined-behaviour sanitizers (the `asan` preset: clang 16, build/asan) and runs every test
# program whole, all of its cases in one process, in shuffled order. Fails on any failing
# program and on any sanitizer report, even one the program survived.
#   scripts/sanitize.sh [SEED...]
# KESTRO_SANITIZE_JOBS sets the compile jobs (default: all cores); the test programs run as
# run-test-programs.sh runs them (KESTRO_WHOLE_JOBS, KESTRO_WHOLE_LIMIT).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${KESTRO_SANITIZE_JOBS:-$(nproc)}"
build="$root/build/asan"

# Abandoned coroutine frames and Qt's process-wide objects are still held at exit, so the
# leak check stays off; every other report stops nothing but is counted below.
export ASAN_OPTIONS="detect_leaks=0:strict_init_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
# Slower programs: more room for each whole run.
export KESTRO_WHOLE_LIMIT="${KESTRO_WHOLE_LIMIT:-3600}"

bash scripts/setup-deps.sh
started=$SECONDS
cmake --preset asan >/dev/null
# The build lists each program's cases by running it, so the options above apply there too.
cmake --build --preset asan -j "$jobs"
built=$SECONDS
echo "sanitizer build: $((built - started)) s"

export QT_QPA_PLATFORM=offscreen
status=0
dbus-run-session -- bash -c '
    set -euo pipefail
    scratch="$(mktemp -d)"
    trap "rm -rf \"\$scratch\"" EXIT
    export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
    export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    if command -v gnome-keyring-daemon >/dev/null; then
        eval "$(printf "test-keyring\n" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
        export GNOME_KEYRING_CONTROL
    fi
    exec bash "$0/scripts/run-test-programs.sh" "$1" "${@:2}"
' "$root" "$build" "$@" || status=1

# A report the program lived through (an undefined-behaviour report goes on by default).
reports=$(grep -l -E '^(==[0-9]+==ERROR: |SUMMARY: (Address|UndefinedBehavior)Sanitizer)|runtime error: ' \
    "$build"/whole-programs/*.log 2>/dev/null || true)
if [ -n "$reports" ]; then
    echo "sanitizer reports in:"
    for log in $reports; do
        echo "  $log"
        grep -E 'runtime error: |^==[0-9]+==ERROR: ' "$log" | sort | uniq -c | head -10 | sed 's/^/    /'
    done
    status=1
fi
echo "sanitizer run: $((SECONDS - built)) s of tests, $((SECONDS - started)) s in all"
exit "$status"
