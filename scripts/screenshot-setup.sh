# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the screenshot scripts: reads [OUT.png] [DRAWING.odg] [BUILD_DIR]
# (defaults: $default_out, $default_drawing, build-app), checks the program
# is built and gives it a private runtime, temporary and home folder.
# Sets: here, out, drawing, binary.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/$default_out}
drawing=${2:-$here/tests/corpus/data/damaged/$default_drawing}
build=${3:-$here/build-app}
binary=$build/app/tessary
[ -x "$binary" ] || { echo "no $binary: build the tessary target first" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime TMPDIR=$runtime HOME=$runtime
out=$(realpath -m "$out")
mkdir -p "$(dirname "$out")"

# The steps the scripts take inside xvfb-run, for them to source there.
export SCREENSHOT_STEPS=$here/scripts/screenshot-steps.sh
