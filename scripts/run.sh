#!/usr/bin/env bash
# Builds everything, starts the test service on 127.0.0.1 and runs KestroVPN against it.
# Usage: scripts/run.sh [--seconds N] [--helper]
#   --seconds N  stops everything after N seconds; otherwise on Ctrl-C
#   --helper     serves the tunnel through the helper daemon stand-in, started here, instead
#                of the packet-tunnel extension
# KESTRO_BUILD_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=""
helper_mode=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds)
            [ $# -ge 2 ] || { echo "run.sh: --seconds needs a number" >&2; exit 2; }
            seconds="$2"; shift 2 ;;
        --seconds=*) seconds="${1#--seconds=}"; shift ;;
        --helper) helper_mode=1; shift ;;
        -h|--help) echo "usage: scripts/run.sh [--seconds N] [--helper]"; exit 0 ;;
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

stop() {
    trap - INT TERM EXIT
    for pid in $app_pid $helper_pid $service_pid; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $app_pid $helper_pid $service_pid; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
    echo "run.sh: stopped"
}
trap 'echo; echo "run.sh: stopping"; stop; exit 130' INT TERM
trap stop EXIT

"$bin/kestro-test-service" >"$scratch/service.out" 2>&1 &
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
cat "$scratch/service.out"
api_url="$(sed -n 's/^api //p' "$scratch/service.out")"
line_of() { sed -n "s/^$1 //p" "$scratch/service.out"; }
ca_file="$("$bin/kestro-test-service" --print-ca)"

helper_profile=""
if [ -n "$helper_mode" ]; then
    # The daemon as an installed copy with its tunnel core beside it, in a folder only this
    # user can write: it runs and reads nothing that others could change.
    helper_dir="$scratch/helper"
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
    helper_profile=",
  \"packet_tunnel\": false,
  \"helper_socket\": \"$helper_dir/run/helper.sock\",
  \"helper_install_path\": \"$helper_dir/com.nettlewick.app.helper\",
  \"helper_core_path\": \"$bin/libcore.so\",
  \"helper_allowed_uids\": [$(id -u)]"
fi

profile="$scratch/profile.json"
cat >"$profile" <<JSON
{
  "api_hosts": ["$api_url"],
  "host_list_pages": [],
  "channel_hub_hosts": {},
  "stun_servers": ["$(line_of stun)"],
  "ip_echo_url": "$(line_of ip_echo)",
  "ip_info_url": "$(line_of ip_info)",
  "ip_info_v6_url": "$(line_of ip_info_v6)",
  "country_echo_url": "$(line_of country_echo)",
  "root_certificates": ["$ca_file"],
  "secure_store_file_fallback": true$helper_profile
}
JSON
echo "run.sh: deployment profile $profile"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "run.sh: no display found, running with QT_QPA_PLATFORM=offscreen"
fi

KESTRO_PROFILE="$profile" "$bin/KestroVPN" &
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
