#!/usr/bin/env bash
# The journey suite: starts the built KestroVPN against the test service's world on a virtual
# display with a private session bus and the desktop accessibility bus, and drives it from
# outside as a person does (accessibility actions, keys, pointer clicks), on both VPN back-ends.
# Usage: scripts/journeys.sh [BUILD_DIR] [--only NAME_PART ...]   (default build/release)
# Each failing step leaves a screenshot, the accessible tree and the program's log in
# BUILD_DIR/journeys/<journey>/; BUILD_DIR/journeys/report.txt sums up. The whole suite stops
# after KESTRO_JOURNEYS_LIMIT seconds (default 540).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then build="$(cd "$1" && pwd)"; shift; fi

for tool in Xvfb xdotool xwd xwdtopnm pnmtopng dbus-daemon dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "journeys: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] ||
    { echo "journeys: at-spi2-core is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "journeys: python3-pyatspi is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
for program in KestroVPN kestro-test-service kestro-helper libcore.so; do
    [ -e "$build/bin/$program" ] || { echo "journeys: no $build/bin/$program: build first" >&2; exit 1; }
done

# The system's Python: the accessibility bindings are Debian's.
exec timeout --kill-after=20 "${KESTRO_JOURNEYS_LIMIT:-540}" \
    /usr/bin/python3 "$root/tests/journeys/run_journeys.py" --build "$build" "$@"
