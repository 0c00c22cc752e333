#!/usr/bin/env bash
# Runs inside dbus-run-session: starts an unlocked keyring, then ctest, then every test
# program whole in one process.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if command -v gnome-keyring-daemon >/dev/null; then
    eval "$(printf 'test-keyring\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export GNOME_KEYRING_CONTROL
fi
cd "$build"
status=0
# Most of a case's time is waiting (timers, the test service, the helper): three run per core.
ctest --output-on-failure -j "$((3 * $(nproc)))" --timeout 300 || status=1
# Then every test program whole, its cases in one process in shuffled order. The seeds are
# fixed, so that a failing order can be run again: run-test-programs.sh BUILD_DIR SEED.
bash "$here/run-test-programs.sh" "$build" 1 2 || status=1
exit "$status"
