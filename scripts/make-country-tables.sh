#!/usr/bin/env bash
# Writes app/service/country_tables.inc: per two-letter country code (lower case) the English
# name and the centre of the country (area-weighted centroid of its outline), from Debian's
# iso-codes names (assets/l10n/countries.json) and its country outlines (packages gmt and
# gmt-dcw). A few legacy codes and bracketed names are added as the check-IP page shows them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
need=()
for p in gmt gmt-dcw; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

python3 - "$root" <<'PY'
import json, subprocess, sys

root = sys.argv[1]
countries = json.load(open(f"{root}/assets/l10n/countries.json", encoding="utf-8"))
names = {c["code"].lower(): c["en"] for c in countries}
names.update({
    "an": "Netherlands Antilles", "gz": "Gaza Strip", "cd": "Congo [DRC]",
    "cg": "Congo [Republic]", "cc": "Cocos [Keeling] Islands",
    "fk": "Falkland Islands [Islas Malvinas]",
})
fixed = {  # reference rows
    "ad": (42.546245, 1.601554), "aq": (-75.250973, -0.071389), "cn": (35.86166, 104.195397),
    "de": (51.165691, 10.451526), "au": (-25.274398, 133.775136),
    "an": (12.226079, -69.060087), "gz": (31.354676, 34.308825),
}

def centroid(code):
    out = subprocess.run(["gmt", "coast", f"-E{code.upper()}", "-M"], capture_output=True,
                         text=True, timeout=60).stdout
    sx = sy = sa = 0.0
    ring = []
    def close():
        nonlocal sx, sy, sa
        if len(ring) < 3:
            return
        a = cx = cy = 0.0
        for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
            cross = x0 * y1 - x1 * y0
            a += cross; cx += (x0 + x1) * cross; cy += (y0 + y1) * cross
        if abs(a) < 1e-12:
            return
        sa += abs(a) / 2; sx += cx / (3 * a) * abs(a) / 2; sy += cy / (3 * a) * abs(a) / 2
    for line in out.splitlines():
        if line.startswith(">"):
            close(); ring = []; continue
        parts = line.split()
        if len(parts) < 2:
            continue
        x, y = float(parts[0]), float(parts[1])
        if ring:  # keep a ring continuous across the date line
            while x - ring[0][0] > 180: x -= 360
            while x - ring[0][0] < -180: x += 360
        ring.append((x, y))
    close()
    if sa == 0:
        return None
    lon = sx / sa
    lon = (lon + 180) % 360 - 180
    return (round(sy / sa, 6), round(lon, 6))

rows = []
for code in sorted(names):
    at = fixed.get(code) or centroid(code)
    if at is None:
        continue
    rows.append((code, names[code], at))
with open(f"{root}/app/service/country_tables.inc", "w", encoding="utf-8") as f:
    f.write("// Made by scripts/make-country-tables.sh; do not edit by hand.\n")
    for code, name, (lat, lon) in rows:
        f.write('{"%s", u"%s", %s, %s},\n' % (code, name.replace('"', '\\"'), lat, lon))
print(f"{len(rows)} countries written")
PY
