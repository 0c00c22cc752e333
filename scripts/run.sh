#!/usr/bin/env bash
# Builds everything, starts the test service on 127.0.0.1 and runs KestroVPN against it.
# Usage: scripts/run.sh [--seconds N] [--helper] [--system-keyring]
#   --seconds N       stops everything after N seconds; otherwise on Ctrl-C
#   --helper          serves the tunnel through the helper daemon stand-in, started here,
#                     instead of the packet-tunnel extension
#   --system-keyring  runs KestroVPN on the desktop's own session bus and keyring, with its data
#                     in the usual folders (an owner-only file holds the secrets where no Secret
#                     Service answers). Without it KestroVPN gets a session bus of its own with a
#                     throw-away unlocked keyring, and throw-away data and settings: each run
#                     starts as a first launch, asks for no keyring password and touches none of
#                     the desktop's keyring or KestroVPN folders (its log is kept in build/run-logs/).
# Busy default ports (another run, a test run) are swapped for free ones, and the lines below
# say which. KESTRO_BUILD_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=""
helper_mode=""
system_keyring=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds)
            [ $# -ge 2 ] || { echo "run.sh: --seconds needs a number" >&2; exit 2; }
            seconds="$2"; shift 2 ;;
        --seconds=*) seconds="${1#--seconds=}"; shift ;;
        --helper) helper_mode=1; shift ;;
        --system-keyring) system_keyring=1; shift ;;
        -h|--help) echo "usage: scripts/run.sh [--seconds N] [--helper] [--system-keyring]"; exit 0 ;;
        *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -n "$seconds" ] && ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "run.sh: --seconds needs a whole number, not '$seconds'" >&2
    exit 2
fi

bash scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${KESTRO_BUILD_JOBS:-$(nproc)}"

bin="$root/build/release/bin"
scratch="$(mktemp -d)"
service_pid=""
app_pid=""
helper_pid=""
keyring_pid=""
bus_pid=""
app_data=""

stop() {
    trap - INT TERM EXIT
    # The client first, while its bus is still there; the bus last.
    for pid in $app_pid $helper_pid $service_pid $keyring_pid $bus_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$app_data" ] && [ -s "$app_data/data/Kestro/KestroVPN/logs.txt" ]; then
        mkdir -p "$root/build/run-logs"
        kept="$root/build/run-logs/$(date +%Y%m%d-%H%M%S)-$$.txt"
        cp "$app_data/data/Kestro/KestroVPN/logs.txt" "$kept" && echo "run.sh: KestroVPN's log kept in $kept"
    fi
    rm -rf "$scratch"
    echo "run.sh: stopped"
}
trap 'echo; echo "run.sh: stopping"; stop; exit 130' INT TERM
trap stop EXIT

# The service writes the client's deployment profile: every outside address on 127.0.0.1.
# This run adds only keys of its own (where secrets are kept, the helper's), none that names
# an address: the service refuses those.
profile="$scratch/profile.json"
helper_dir="$scratch/helper"
# The private keyring always answers, so secrets stay in it as a deployment keeps them. The
# desktop's may be missing (no Secret Service on this session): then the owner-only file.
file_fallback=false
[ -n "$system_keyring" ] && file_fallback=true
helper_keys=""
if [ -n "$helper_mode" ]; then
    helper_keys=",
  \"packet_tunnel\": false,
  \"helper_socket\": \"$helper_dir/run/helper.sock\",
  \"helper_install_path\": \"$helper_dir/com.nettlewick.app.helper\",
  \"helper_core_path\": \"$bin/libcore.so\",
  \"helper_allowed_uids\": [$(id -u)]"
fi
cat >"$scratch/run-keys.json" <<JSON
{
  "secure_store_file_fallback": $file_fallback$helper_keys
}
JSON

"$bin/kestro-test-service" --profile "$profile" --profile-keys "$scratch/run-keys.json" \
    >"$scratch/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
    grep -q '^api ' "$scratch/service.out" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q '^api ' "$scratch/service.out"; then
    echo "run.sh: the test service did not start:" >&2
    cat "$scratch/service.out" >&2
    exit 1
fi
# The service says on stderr which busy default port it swapped for a free one.
cat "$scratch/service.out"
echo "run.sh: deployment profile $profile"

if [ -n "$helper_mode" ]; then
    # The daemon as an installed copy with its tunnel core beside it, in a folder only this
    # user can write: it runs and reads nothing that others could change.
    mkdir -p -m 0755 "$helper_dir/run"
    chmod 0700 "$helper_dir"
    install -m 0755 "$bin/kestro-helper" "$helper_dir/com.nettlewick.app.helper"
    install -m 0755 "$bin/libcore.so" "$helper_dir/libcore.so"
    cat >"$helper_dir/com.nettlewick.app.helper.json" <<JSON
{
  "socket": "$helper_dir/run/helper.sock",
  "allowed_uids": [$(id -u)],
  "package_dir": "$helper_dir/packages"
}
JSON
    chmod 0600 "$helper_dir/com.nettlewick.app.helper.json"
    "$helper_dir/com.nettlewick.app.helper" --config "$helper_dir/com.nettlewick.app.helper.json" &
    helper_pid=$!
    for _ in $(seq 50); do [ -S "$helper_dir/run/helper.sock" ] && break; sleep 0.1; done
    if [ ! -S "$helper_dir/run/helper.sock" ]; then
        echo "run.sh: the helper daemon did not start" >&2
        exit 1
    fi
    echo "run.sh: helper daemon serving $helper_dir/run/helper.sock (pid $helper_pid)"
fi

# Whether a name has an owner on the session bus; asking starts nothing.
bus_has_name() {
    local reply
    reply="$(timeout 2 dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null || true)"
    [[ "$reply" == *true* ]]
}

# The session KestroVPN runs in. By default a bus of its own with a throw-away keyring.
app_env=()
if [ -z "$system_keyring" ]; then
    for tool in dbus-daemon dbus-send gnome-keyring-daemon; do
        command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
    done
    session="$scratch/session"
    mkdir -p "$session/home" "$session/data" "$session/config" "$session/cache"
    mkdir -m 0700 "$session/run"
    # The bus and the keyring daemon see only throw-away folders, never the user's keyrings.
    session_env=(HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_CONFIG_HOME="$session/config"
                 XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/run")
    # Before the private bus replaces the desktop's: the accessibility bus it names, so screen
    # readers still reach the window. Asked only when it runs: the question must start nothing.
    a11y_address=""
    if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${AT_SPI_BUS_ADDRESS:-}" ] &&
        bus_has_name org.a11y.Bus; then
        a11y_address="$(timeout 2 dbus-send --session --print-reply=literal --dest=org.a11y.Bus \
            /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null || true)"
        a11y_address="${a11y_address//[[:space:]]/}"
    fi
    env "${session_env[@]}" dbus-daemon --config-file="$root/scripts/run-session-bus.conf" \
        --nofork --nopidfile --address="unix:path=$session/run/bus" --print-address=3 \
        3>"$session/bus.address" 2>"$session/bus.log" &
    bus_pid=$!
    for _ in $(seq 50); do
        [ -s "$session/bus.address" ] && break
        kill -0 "$bus_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$session/bus.address" ]; then
        echo "run.sh: the private session bus did not start:" >&2
        cat "$session/bus.log" >&2
        exit 1
    fi
    export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$session/bus.address")"
    # A fresh login keyring, unlocked with a password nobody needs to know.
    keyring_password="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    env "${session_env[@]}" gnome-keyring-daemon --foreground --unlock --components=secrets \
        <<<"$keyring_password" >"$session/keyring.log" 2>&1 &
    keyring_pid=$!
    secrets_up=""
    for _ in $(seq 100); do
        if bus_has_name org.freedesktop.secrets; then
            secrets_up=1
            break
        fi
        kill -0 "$keyring_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$secrets_up" ]; then
        echo "run.sh: the throw-away keyring did not start:" >&2
        cat "$session/keyring.log" >&2
        exit 1
    fi
    echo "run.sh: private session bus $DBUS_SESSION_BUS_ADDRESS with a throw-away keyring (pids $bus_pid, $keyring_pid)"

    # Data and settings as throw-away as the keyring: a run never finds what another run left
    # (preferences naming a sign-in whose tokens went with an earlier keyring), and two runs
    # share nothing. The display stays the desktop's: HOME, DISPLAY, WAYLAND_DISPLAY and
    # XAUTHORITY are kept.
    app_data="$scratch/app"
    mkdir -p "$app_data/data" "$app_data/config" "$app_data/cache" "$app_data/tmp"
    mkdir -m 0700 "$app_data/run"
    # The runtime folder holds the single-instance socket, so this run's client is not handed
    # to another's; a Wayland display named relative to the desktop's folder is named whole.
    app_env=(XDG_DATA_HOME="$app_data/data" XDG_CONFIG_HOME="$app_data/config"
             XDG_CACHE_HOME="$app_data/cache" TMPDIR="$app_data/tmp"
             XDG_RUNTIME_DIR="$app_data/run")
    if [ -n "${WAYLAND_DISPLAY:-}" ] && [[ "$WAYLAND_DISPLAY" != /* ]] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        app_env+=(WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
    fi
    [ -n "$a11y_address" ] && app_env+=(AT_SPI_BUS_ADDRESS="$a11y_address")
    unset GNOME_KEYRING_CONTROL
elif [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "run.sh: using the desktop's session bus and keyring"
else
    # No session bus to use. Left alone, the client would launch one for the display, and a
    # keyring on it, that outlive this run; with none it keeps its secrets in the file.
    echo "run.sh: no session bus here: KestroVPN keeps its secrets in an owner-only file in its data folder"
    app_env=(DBUS_SESSION_BUS_ADDRESS=disabled:)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "run.sh: no display found, running with QT_QPA_PLATFORM=offscreen"
fi

env "${app_env[@]}" KESTRO_PROFILE="$profile" "$bin/KestroVPN" &
app_pid=$!
echo "run.sh: KestroVPN running (pid $app_pid)${seconds:+ for $seconds s}; Ctrl-C stops it"

if [ -n "$seconds" ]; then
    for _ in $(seq "$((seconds * 10))"); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
else
    # wait returns early on a signal, and the trap then stops both.
    wait "$app_pid" || true
fi
if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && code=0 || code=$?
    app_pid=""
    echo "run.sh: KestroVPN ended with exit code $code"
fi
exit "${code:-0}"
