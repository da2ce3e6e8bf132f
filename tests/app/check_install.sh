#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a scratch prefix and checks that a desktop finds
# everything: program, command-line tool, the user guide where the program
# looks for it, desktop entry, AppStream metadata and icons in the hicolor
# theme.
# Usage: check_install.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tessary-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; exit 1; }

for program in tessary tessary-cli; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done
"$prefix/bin/tessary-cli" --version >/dev/null 2>&1 || fail "the installed tessary-cli does not run"

for page in index.html work.html messages.html damaged.html style.css tessary.hhc tessary.hhk; do
  [ -s "$prefix/share/tessary/help/$page" ] || fail "share/tessary/help/$page is missing"
done
help="$prefix/share/doc/tessary/Tessary.chm"
[ "$(head -c 4 "$help" 2>/dev/null)" = "ITSF" ] || fail "share/doc/tessary/Tessary.chm is missing or not a compiled help file"
[ ! -e "$prefix/bin/Tessary.chm" ] || fail "bin/ holds Tessary.chm"

# The licence: Debian's machine-readable copyright file naming every part's
# licence, and the changelog Debian wants beside it.
copyright="$prefix/share/doc/tessary/copyright"
head -n 1 "$copyright" 2>/dev/null | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "share/doc/tessary/copyright is missing or not in Debian's machine-readable format"
for licence in "License: GPL-2+" "License: Zlib"; do
  grep -qxF "$licence" "$copyright" 2>/dev/null || fail "the copyright file has no \"$licence\" paragraph"
done
gzip -t "$prefix/share/doc/tessary/changelog.gz" 2>/dev/null || fail "share/doc/tessary/changelog.gz is missing"

metainfo="$prefix/share/metainfo/org.tessary.Tessary.metainfo.xml"
if [ ! -f "$metainfo" ]; then
  fail "share/metainfo/org.tessary.Tessary.metainfo.xml is missing"
elif ! command -v appstreamcli >/dev/null 2>&1; then
  fail "appstreamcli not found (Debian package appstream)"
else
  # No network here: the screenshots' addresses are not fetched.
  report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
  grep -qF "<project_license>GPL-2.0-or-later</project_license>" "$metainfo" || fail "the metainfo names no project licence"
  # Software centres learn from the metainfo what the desktop entry opens.
  entry_types=$(sed -n 's/^MimeType=//p' "$prefix/share/applications/tessary.desktop" | tr ';' '\n' | sed '/^$/d' | sort)
  metainfo_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "$metainfo" | sort)
  [ -n "$entry_types" ] && [ "$entry_types" = "$metainfo_types" ] ||
    fail "the metainfo's media types ($metainfo_types) differ from the desktop entry's ($entry_types)"
  grep -qF "<launchable type=\"desktop-id\">tessary.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch tessary.desktop"
fi

entry="$prefix/share/applications/tessary.desktop"
if [ -f "$entry" ]; then
  if command -v desktop-file-validate >/dev/null 2>&1; then
    # Hints are advice; errors and warnings fail the check.
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    echo "$report" | grep -E ' (error|warning): ' && fail "desktop-file-validate: $report"
  else
    fail "desktop-file-validate not found (Debian package desktop-file-utils)"
  fi
  for line in "Name=Tessary" "Exec=tessary %F" "Icon=tessary" "Type=Application" "Categories=Graphics;Utility;"; do
    grep -qxF "$line" "$entry" || fail "tessary.desktop lacks \"$line\""
  done
  for kind in graphics text spreadsheet presentation; do
    for type in "$kind" "$kind-template"; do
      grep -q "^MimeType=.*application/vnd\.oasis\.opendocument\.$type;" "$entry" || fail "tessary.desktop lacks $type"
    done
  done
else
  fail "share/applications/tessary.desktop is missing"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/tessary.png"
  if [ -f "$icon" ]; then
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
  else
    fail "share/icons/hicolor/${size}x${size}/apps/tessary.png is missing"
  fi
done
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/tessary.svg" 2>/dev/null ||
  fail "share/icons/hicolor/scalable/apps/tessary.svg is missing"

[ "$failures" -eq 0 ] || exit 1
echo "installed files are in place"
