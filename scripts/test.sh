#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

# Every fuzz target over its seed corpus and a few thousand mutations of it (build/fuzz).
bash "$root/scripts/fuzz.sh" --ci

# The installed program, started from a temporary prefix with the build folder moved away.
bash "$root/scripts/check-install.sh" "$root/build/release"
# The Debian package, made from the same tree (lintian-checked), unpacked into a throw-away
# root and started from there; packed with gzip's fastest level, since it is thrown away.
KESTRO_BUILD_JOBS="$(nproc)" KESTRO_DEB_COMPRESSION="-Zgzip -z1" bash "$root/scripts/package.sh"
bash "$root/scripts/check-install.sh" --deb "$(ls "$root"/build/package/kestrovpn_*_"$(dpkg --print-architecture)".deb)" \
    "$root/build/release"

# The keychain tests talk to a real Secret Service: a private session bus with an unlocked
# gnome-keyring, in a throw-away home so the user's own keyring is never touched.
status=0
QT_QPA_PLATFORM=offscreen dbus-run-session -- bash "$root/scripts/ctest-in-session.sh" \
    "$root/build/release" || status=$?

# The journeys a person takes through the built program, driven from outside through the
# accessibility bus on a virtual display, against the test service's world.
bash "$root/scripts/journeys.sh" "$root/build/release" || status=$?
exit "$status"
