#!/usr/bin/env bash
# Builds everything and renders every registered screen and the standard dialogs offscreen,
# against the test service's world on 127.0.0.1, in the light and dark looks and in English and
# Chinese, to build/gallery/ with an index.html that shows them side by side. Each screen is
# shown in the state a person meets it in (signed out, signed in as the world's member
# account, connected), each dialog over the screen that opens it; the index flags an account
# prompt on a signed-in picture, raw text keys, nameless controls and empty screens.
# Arguments go to kestro-gallery (--screen NAME, --no-dialogs).
# KESTRO_BUILD_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${KESTRO_BUILD_JOBS:-$(nproc)}"

out="$root/build/gallery"
rm -rf "$out"
export QT_QPA_PLATFORM=offscreen
# Every wait inside is bounded; this only guards against a fault in the program itself.
exec timeout --kill-after=10 600 "$root/build/release/bin/kestro-gallery" --out "$out" "$@"
