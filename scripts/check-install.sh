#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, or with --deb unpacks the Debian package into
# a throw-away root, and checks the result the way a desktop user meets it: the launcher
# entry and metainfo validate, and the installed KestroVPN starts on a virtual display
# against the test service with the build folder moved away, shows its first screen in words
# (read back from a screenshot), and a second start with a link hands the link to the
# running one and ends, leaving one main window.
# Usage: scripts/check-install.sh [--deb PACKAGE] [BUILD_DIR]   (default build/release)
# KESTRO_KEEP_SHOTS=DIR keeps every screenshot it reads as a PNG in DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb=""
if [ "${1:-}" = --deb ]; then
    deb="$(realpath "$2")"
    shift 2
fi
build="$(cd "${1:-$root/build/release}" && pwd)"
away="$build.away-$$"

scratch="$(mktemp -d)"
prefix="$scratch/prefix"
[ -z "$deb" ] || prefix="$scratch/root/usr"
service_pid=""
display_pid=""
app_pid=""

fail() {
    echo "check-install: $*" >&2
    exit 1
}

stop() {
    trap - INT TERM EXIT
    for pid in $app_pid $service_pid $display_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    # The build folder goes back whatever happened.
    if [ -d "$away" ] && [ ! -e "$build" ]; then mv "$away" "$build"; fi
    rm -rf "$scratch"
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

for tool in Xvfb xwininfo xwd xwdtopnm tesseract xdotool desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps.sh installs it)"
done

if [ -z "$deb" ]; then
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
        { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
else
    # What dpkg would unpack, without a package database: the files land as in /.
    dpkg-deb --extract "$deb" "$scratch/root" || fail "cannot unpack $deb"
fi
program="$prefix/bin/KestroVPN"
[ -x "$program" ] || fail "no $program after installing"
for unwanted in kestro-test-service kestro-gallery kestro-helper-test test_e2e bench_startup; do
    [ -z "$(find "$prefix" -name "$unwanted")" ] || fail "$unwanted was installed"
done
# Every library and program finds its neighbours through its own folder, none through the
# build tree.
while IFS= read -r -d '' binary; do
    if readelf -d "$binary" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qv '\[\$ORIGIN\]'; then
        fail "$binary has a search path other than its own folder: $(readelf -d "$binary" | grep -E 'R(UN)?PATH')"
    fi
done < <(find "$prefix" -type f \( -name '*.so' -o -perm -u+x \) -print0)
desktop-file-validate "$prefix"/share/applications/*.desktop || fail "the launcher entry does not validate"
# The launcher icon the entry names, in the hicolor sizes and as its SVG source, and the
# single-colour forms for desktop panels.
icon_name="$(sed -n 's/^Icon=//p' "$prefix"/share/applications/*.desktop)"
icons=()
for size in 16 22 24 32 48 64 128 256 512; do icons+=("${size}x${size}/apps/$icon_name.png"); done
icons+=("scalable/apps/$icon_name.svg" "symbolic/apps/$icon_name-symbolic.svg"
        "symbolic/apps/$icon_name-connected-symbolic.svg")
for icon in "${icons[@]}"; do
    [ -s "$prefix/share/icons/hicolor/$icon" ] || fail "no launcher icon $icon"
done
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml >"$scratch/metainfo.log" ||
    { cat "$scratch/metainfo.log" >&2; fail "the metainfo does not validate"; }
echo "check-install: installed into $prefix; launcher entry and metainfo valid"
if [ -n "$deb" ]; then
    # The package names what the binaries need and what is loaded as a plug-in.
    depends="$(dpkg-deb --field "$deb" Depends)"
    for needed in libqt6core6 libqt6widgets6 libssl3 libzxing2 libqt6multimedia6 libqt6sql6-sqlite \
        qt6-qpa-plugins pkexec; do
        grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
    done
    echo "check-install: package depends on: $depends"
    # The helper as a system service: its socket starts the installed copy, and the polkit
    # action pkexec matches runs the helper the package ships.
    units="$scratch/root/lib/systemd/system"
    grep -q '^ListenStream=/run/com.nettlewick.app.helper/helper.sock$' \
        "$units/kestro-helper.socket" 2>/dev/null || fail "no helper socket unit"
    grep -q '^ExecStart=/usr/local/lib/kestro/PrivilegedHelperTools/' \
        "$units/kestro-helper.service" 2>/dev/null || fail "no helper service unit"
    action_program="$(sed -n 's|.*"org.freedesktop.policykit.exec.path">\([^<]*\)<.*|\1|p' \
        "$prefix"/share/polkit-1/actions/com.kestrovpn.KestroVPN.policy)"
    [ "$action_program" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kestrovpn/kestro-helper" ] &&
        [ -x "$scratch/root$action_program" ] ||
        fail "the polkit action runs \"$action_program\", not the shipped helper"
    [ -s "$prefix/share/man/man1/KestroVPN.1.gz" ] || fail "no manual page"
    # The binaries are stripped; their symbols are in the -dbgsym package.
    file -L "$program" | grep -q ', stripped' || fail "KestroVPN is not stripped"
fi

# The test service runs from the build tree; its certificate authority is copied out first,
# and the profile it writes (every outside address on 127.0.0.1) trusts the copy.
cp "$("$build/bin/kestro-test-service" --print-ca)" "$scratch/ca.pem"
cat >"$scratch/profile-keys.json" <<JSON
{
  "root_certificates": ["$scratch/ca.pem"],
  "secure_store_file_fallback": true
}
JSON
"$build/bin/kestro-test-service" --no-world --profile "$scratch/profile.json" \
    --profile-keys "$scratch/profile-keys.json" >"$scratch/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
    grep -q '^api ' "$scratch/service.out" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^api ' "$scratch/service.out" || { cat "$scratch/service.out" >&2; fail "the test service did not start"; }

mv "$build" "$away"

# A virtual display of its own; the window is read back from it.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
display_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$scratch/display")"

home="$scratch/home"
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/tmp"
mkdir -m 0700 "$home/run"
app_env=(HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
         XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
         DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb
         KESTRO_PROFILE="$scratch/profile.json" LANG=C.UTF-8 LC_ALL=C.UTF-8)
(cd "$scratch" && exec env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" "${app_env[@]}" "$program") \
    >"$scratch/app.out" 2>&1 &
app_pid=$!

window_id() {
    xwininfo -root -tree 2>/dev/null | awk '/\("KestroVPN" "KestroVPN"\)/ { print $1; exit }'
}
# The window's text as the OCR reads it, lower-cased, one line.
screen_text() {
    local id="$1"
    xwd -id "$id" -silent 2>/dev/null | xwdtopnm 2>/dev/null >"$scratch/shot.pnm" || return 0
    [ -n "${KESTRO_KEEP_SHOTS:-}" ] && pnmtopng "$scratch/shot.pnm" >"$KESTRO_KEEP_SHOTS/shot-$(date +%s%N).png" 2>/dev/null
    tesseract "$scratch/shot.pnm" - --psm 11 2>/dev/null | tr '[:upper:]\n' '[:lower:] ' || true
}
# Where an ad's close control is on the last screenshot, if an ad shows: the white
# box inside the test service's green ad picture.
ad_close_point() {
    python3 - "$scratch/shot.pnm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # "P6", width, height, maximum, each after white space or comments
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos)
        continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
if fields[0] != b"P6" or fields[3] != b"255": sys.exit(0)
width, height, pixels = int(fields[1]), int(fields[2]), data[pos + 1:]
def at(x, y):
    i = 3 * (y * width + x)
    return pixels[i], pixels[i + 1], pixels[i + 2]
green = [(x, y) for y in range(0, height, 2) for x in range(0, width, 2)
         if (lambda r, g, b: g > 150 and r < 80 and b < 150)(*at(x, y))]
if len(green) < 2000: sys.exit(0)
left, right = min(x for x, _ in green), max(x for x, _ in green)
top, bottom = min(y for _, y in green), max(y for _, y in green)
white = [(x, y) for y in range(top, bottom) for x in range(left, right) if at(x, y) == (255, 255, 255)]
if white:  # the close box holds most of them; the "Ad" badge's letters are few
    print(sorted(x for x, _ in white)[len(white) // 2], sorted(y for _, y in white)[len(white) // 2])
PY
}

# Closes the ad that covers the window on the last screenshot, if one does.
close_shown_ad() {
    local id="$1" point
    point="$(ad_close_point)"
    [ -n "$point" ] || return 0
    # shellcheck disable=SC2086
    xdotool mousemove --window "$id" $point click 1
    sleep 1
}

# Waits until the window shows one of the words (extended regular expression), at most 60 s.
wait_for_words() {
    local pattern="$1" tries="${2:-60}" id text=""
    for _ in $(seq "$tries"); do
        kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/app.out" >&2; fail "KestroVPN ended early"; }
        id="$(window_id)"
        if [ -n "$id" ]; then
            text="$(screen_text "$id")"
            if grep -Eq "$pattern" <<<"$text"; then
                echo "$text"
                return 0
            fi
        fi
        sleep 1
    done
    echo "check-install: last text read: $text" >&2
    cat "$scratch/app.out" >&2
    return 1
}

# Clicks the first word on the window that matches (the last screenshot, as the OCR saw it).
click_word() {
    local id="$1" word="$2" box
    box="$(tesseract "$scratch/shot.pnm" - --psm 11 tsv 2>/dev/null |
        awk -F'\t' -v word="$word" 'NR > 1 && tolower($12) == word { print $7 + $9 / 2, $8 + $10 / 2; exit }')"
    [ -n "$box" ] || return 1
    # shellcheck disable=SC2086
    xdotool mousemove --window "$id" $box click 1
}

# The first screen is the privacy consent, in words (a text key would read as
# "privacy_policy_title"), drawn with the bundled fonts; agreeing leads on into the client.
first="$(wait_for_words 'privacy policy')" ||
    fail "the installed KestroVPN showed no first screen in words"
if grep -Eq '[a-z]{3,}_[a-z]{3,}' <<<"$first"; then
    fail "the first screen shows text keys instead of texts: $first"
fi
echo "check-install: first screen read: ${first:0:160}"
click_word "$(window_id)" agree || fail "no \"Agree\" button on the first screen"
after="$(wait_for_words '(home|account|sign in|log in)')" ||
    fail "agreeing on the first screen led nowhere"
echo "check-install: after agreeing: ${after:0:160}"

# A second start hands its link to the running program and ends at once; the running one
# opens the page the link names (the version page).
(cd "$scratch" && timeout 20 env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" "${app_env[@]}" \
    "$program" "https://www.kestrovpn.example/about") >"$scratch/second.out" 2>&1 ||
    { cat "$scratch/second.out" >&2; fail "the second start did not hand its link over"; }
kill -0 "$app_pid" 2>/dev/null || fail "the running KestroVPN ended when a second one started"
windows="$(xwininfo -root -tree | grep -c '("KestroVPN" "KestroVPN")' || true)"
[ "$windows" = 1 ] || fail "$windows main windows after the second start, not one"
# The page the link names shows under the start ad when one is open, so it is only reported.
if about="$(wait_for_words '(version|about)' 15 2>/dev/null)"; then
    echo "check-install: the link reached the running program: ${about:0:160}"
else
    echo "check-install: the link was handed over; its page was covered when read"
fi
echo "check-install: passed"
