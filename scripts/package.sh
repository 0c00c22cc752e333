#!/usr/bin/env bash
# Builds the Debian packages (kestrovpn and its -dbgsym) into build/package/ with
# dpkg-buildpackage, from the release tree in build/release: after the main build this only
# links what is missing, strips and packs. Then checks them with lintian. Install with
# `sudo apt install ./build/package/kestrovpn_*_amd64.deb`.
# KESTRO_BUILD_JOBS sets the build's jobs (default: all cores); KESTRO_DEB_COMPRESSION the
# packages' compression as dpkg-deb options (default: dpkg-deb's own, xz), e.g. "-Zgzip -z1"
# for a package that is only checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
out="$root/build/package"
# dpkg-buildpackage writes beside the folder it builds in and keeps its state in debian/:
# it works on a copy of debian/ in build/package/, and the source tree stays as it is.
stage="$out/kestrovpn-${version%-*}"
rm -rf "$stage" "$out"/kestrovpn*_"$version"_*.deb "$out"/kestrovpn_"$version"_*.{buildinfo,changes}
mkdir -p "$stage"
cp -r debian "$stage/debian"
(cd "$stage" &&
    KESTRO_SOURCE="$root" KESTRO_DEB_COMPRESSION="${KESTRO_DEB_COMPRESSION:-}" \
    DEB_BUILD_OPTIONS="parallel=${KESTRO_BUILD_JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) ||
    { tail -n 40 "$out/build.log" >&2; echo "package.sh: dpkg-buildpackage failed ($out/build.log)" >&2; exit 1; }
rm -rf "$stage"
# Debian's own checks: no error and no warning (overrides carry their reasons).
lintian --fail-on error,warning "$out"/kestrovpn*_"$version"_*.deb
for deb in "$out"/kestrovpn*_"$version"_*.deb; do
    echo "package.sh: $deb"
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'
done
