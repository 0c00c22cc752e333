#!/usr/bin/env bash
# Builds the client and packs it as a Debian package in build/package/, its dependencies read
# off the binaries. Install it with `sudo apt install ./build/package/kestrovpn_*.deb`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${KESTRO_BUILD_JOBS:-$(nproc)}" --target KestroVPN App \
    kestro-helper launcher_icons
mkdir -p build/package
(cd build/release && cpack -G DEB -B "$root/build/package" >/dev/null)
rm -rf build/package/_CPack_Packages
for deb in build/package/*.deb; do
    echo "package.sh: $deb"
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'
done
