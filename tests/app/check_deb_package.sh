#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package, installs it with apt-get as a user would, checks
# that the desktop finds everything, then removes it and finds nothing of it
# left. Needs root; the machine ends as it began. Builds that run this at the
# same time take turns through a lock.
# Usage: check_deb_package.sh CPACK BUILD_DIR
set -eu
cpack=$1
build=$2
type=application/vnd.oasis.opendocument.graphics
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
for tool in apt-get dpkg-shlibdeps desktop-file-validate appstreamcli xdg-mime flock lintian; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool not found (scripts/install-deps.sh)"; exit 1; }
done

exec 9>/run/lock/tessary-package-test.lock
flock -w 900 9 || { echo "FAIL: another package test holds the lock"; exit 1; }
if dpkg-query -W -f='${Status}' tessary 2>/dev/null | grep -q 'installed'; then
  echo "SKIP: a tessary package is installed already; this test leaves it alone"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-deb-XXXXXX")
installed=0
cleanup() {
  [ "$installed" -eq 0 ] || apt-get remove --purge -y -qq tessary >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
export DEBIAN_FRONTEND=noninteractive
apt() { apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

# apt reads the package as its own unprivileged user.
chmod 755 "$work"
"$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/tessary_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 zlib1g; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

# Debian's own checks: no error; warnings are shown for the record.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
grep '^W: ' "$work/lintian.log" || true
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors:"; grep '^E: ' "$work/lintian.log"; fi

# The package must bring nothing else onto the machine.
extra=$(apt-get install -s "$deb" 2>&1 | awk '/^Inst / && $2 != "tessary"')
[ -z "$extra" ] || { echo "SKIP: installing would also bring: $extra"; exit 77; }
installed=1
apt install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
files=$(dpkg -L tessary)

/usr/bin/tessary-cli --version >/dev/null 2>&1 || fail "the installed tessary-cli --version fails"

entry=/usr/share/applications/tessary.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
appstreamcli validate --no-net /usr/share/metainfo/org.tessary.Tessary.metainfo.xml >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"

# The desktop's MIME cache offers Tessary for drawings; a user who picks it
# as the default gets it from xdg-mime.
grep -q "^$type=.*tessary\.desktop" /usr/share/applications/mimeinfo.cache 2>/dev/null ||
  fail "mimeinfo.cache does not list tessary.desktop for $type"
mkdir -m 700 "$work/home"
default=$(env -i PATH="$PATH" HOME="$work/home" XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg sh -c "
  xdg-mime default tessary.desktop $type && xdg-mime query default $type" 2>&1)
[ "$default" = "tessary.desktop" ] || fail "xdg-mime names \"$default\" for $type"

# The program looks for its guide at this path from its own folder; the path
# is a UTF-16 string in the program, NUL bytes between its letters.
guide=$(tr -d '\000' </usr/bin/tessary | grep -ao '\.\./share/tessary/help' | head -n 1)
[ -n "$guide" ] || fail "/usr/bin/tessary does not name ../share/tessary/help"
for page in index.html tessary.hhc tessary.hhk; do
  [ -f "/usr/bin/$guide/$page" ] || fail "the guide's $page is not at /usr/bin/$guide"
done
[ "$(head -c 4 /usr/share/doc/tessary/Tessary.chm 2>/dev/null)" = "ITSF" ] ||
  fail "/usr/share/doc/tessary/Tessary.chm is missing"

apt remove --purge tessary >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; exit 1; }
installed=0
dpkg-query -W -f='${Status}' tessary 2>/dev/null | grep -q 'installed' && fail "tessary is still installed"
# A folder stays rightly when another package owns it or something else is in it.
for path in $files; do
  if [ -d "$path" ]; then
    [ "$path" = "/." ] || dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
      fail "the empty folder $path is left after removal"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left after removal"
  fi
done
grep -q "tessary\.desktop" /usr/share/applications/mimeinfo.cache 2>/dev/null &&
  fail "mimeinfo.cache still lists tessary.desktop"

[ "$failures" -eq 0 ] || exit 1
echo "the package installs, works and leaves nothing behind"
