#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages Tessary needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|full]
set -euo pipefail
mode=${1:-test}

build_pkgs="g++ cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev zlib1g-dev libexpat1-dev libpng-dev libjpeg-dev libgtest-dev nlohmann-json3-dev
  libemf2svg-dev libuemf-dev fonts-dejavu-core fonts-liberation2 fp-utils dpkg-dev"
test_pkgs="xvfb xauth python3 zip unzip libarchive-tools 7zip poppler-utils
  libreoffice-draw libreoffice-writer libreoffice-calc libreoffice-impress
  desktop-file-utils appstream xdg-utils clang libclang-rt-14-dev xdotool imagemagick librsvg2-bin optipng
  lintian python3-uno dosfstools mtools e2fsprogs testdisk sleuthkit"

case "$mode" in
  build) wanted=$build_pkgs ;;
  *) wanted="$build_pkgs $test_pkgs" ;;
esac

missing=()
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
