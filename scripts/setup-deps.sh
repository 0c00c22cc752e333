#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run command need.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache mold lld-16
    qt6-base-dev qt6-svg-dev qt6-multimedia-dev libqt6sql6-sqlite qt6-httpserver-dev
    qcoro-qt6-dev nlohmann-json3-dev libssl-dev openssl qtkeychain-qt6-dev
    libzxing-dev libphonenumber-dev libicu-dev
    fonts-texgyre fonts-material-design-icons-iconfont fonts-wqy-microhei iso-codes
    googletest libgmock-dev libbenchmark-dev
    gnome-keyring dbus dbus-x11 libsecret-tools
    clang-16 libclang-rt-16-dev llvm
    desktop-file-utils appstream dpkg-dev debhelper lintian file python3
    xvfb x11-utils x11-apps xdotool netpbm tesseract-ocr tesseract-ocr-eng
    at-spi2-core python3-gi gir1.2-atspi-2.0 python3-pyatspi jq gdb
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
