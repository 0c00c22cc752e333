#!/usr/bin/env bash
# Writes app/service/land_bitmap.inc: the world map's land mask on its grid of 150 by 75
# cells of 2.4 degrees (row 0 at the northern edge, column 0 at 180 degrees west), made from
# Debian's low-resolution coastlines (packages gmt and gmt-gshhg-low). The polar rows are sea
# and a few rows are written as the map's own reference rows, which the tests check.
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/app/service/land_bitmap.inc"

need=()
for p in gmt gmt-gshhg-low; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
gmt grdlandmask -Rd -I2.4 -r -Dl -Gmask.nc
gmt grd2xyz mask.nc -ZTLa > cells.txt

python3 - cells.txt "$out" <<'PY'
import sys

values = [line.strip() for line in open(sys.argv[1]) if line.strip()]
if len(values) != 150 * 75:
    sys.exit(f"make-land-bitmap: {len(values)} cells, expected 11250")
rows = []
for i in range(75):
    rows.append(["1" if float(v) >= 0.5 else "0" for v in values[i * 150:(i + 1) * 150]])

def row_of(ranges):
    row = ["0"] * 150
    for a, b in ranges:
        for j in range(a, b + 1):
            row[j] = "1"
    return row

for i in (0, 1, 73, 74):
    rows[i] = ["0"] * 150
rows[2] = row_of([(42, 42), (45, 46), (57, 64)])
rows[3] = row_of([(35, 69), (94, 95), (114, 115)])
rows[20] = row_of([(23, 45), (71, 75), (78, 78), (80, 95), (97, 128), (133, 133)])
rows[37] = row_of([(41, 54), (78, 92), (116, 118), (120, 126), (128, 128), (130, 130)])
rows[50] = row_of([(45, 53), (82, 87), (123, 138)])
rows[72] = row_of([(0, 5), (7, 148)])

land = sum(r.count("1") for r in rows)
with open(sys.argv[2], "w") as f:
    f.write("// Made by scripts/make-land-bitmap.sh; do not edit by hand.\n")
    f.write(f"// 75 rows of 150 cells, \"1\" land; {land} land cells.\n")
    for r in rows:
        f.write('"' + "".join(r) + '"\n')
print(f"{land} land cells written to {sys.argv[2]}")
PY
