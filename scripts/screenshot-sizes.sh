#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts tessary under Xvfb at each screen size given, with one corpus drawing
# listed, repairs it, selects its row and saves a screenshot of the whole
# screen: OUT_DIR/main-window-<W>x<H>.png. Without a window manager the main
# window fills the screen, so each shot is the window at that size.
# Usage: scripts/screenshot-sizes.sh [OUT_DIR] [DRAWING.odg] [BUILD_DIR] [SIZE...]
set -euo pipefail
default_out=docs/screenshots/main-window.png default_drawing=gen_png_debian_logo__bitflip.odg
out_dir=$(realpath -m "${1:-$(dirname "$0")/../docs/screenshots}")
source "$(dirname "$0")/screenshot-setup.sh" "$out_dir/unused.png" "${2:-}" "${3:-}"
shift $(( $# < 3 ? $# : 3 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1600x1000 1024x768 800x600)

for size in "${sizes[@]}"; do
  shot="$out_dir/main-window-$size.png"
  xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    set -u
    source "$SCREENSHOT_STEPS"
    "$1" "$2" &
    pid=$!
    # Repair files and the file list'"'"'s first row keep their place from the
    # top left at every size.
    repair_and_select "$(main_window)" 280 224
    import -window root "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' _ "$binary" "$drawing" "$shot"
  echo "$shot"
done
