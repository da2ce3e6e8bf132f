#!/usr/bin/env bash
# Starts tessary under Xvfb with one corpus drawing listed and saves a
# screenshot of the screen.
# Usage: scripts/screenshot.sh [OUT.png] [DRAWING.odg] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/screenshot.png}
drawing=${2:-$here/../shared/corpus/damaged/gen_png_debian_logo__cd_truncated.odg}
build=${3:-$here/build-app}
binary=$build/app/tessary
[ -x "$binary" ] || { echo "no $binary: build the tessary target first" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime TMPDIR=$runtime HOME=$runtime
out=$(realpath -m "$out")

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" --no-splash "$2" &
  pid=$!
  for _ in $(seq 50); do
    xdotool search --name "Tessary" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1.5
  import -window root "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$binary" "$drawing" "$out"
echo "$out"
