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
    "$1" "$2" &
    pid=$!
    for _ in $(seq 50); do
      xdotool search --name "^Tessary - v1.0$" >/dev/null 2>&1 && break
      sleep 0.1
    done
    sleep 3.5  # past the splash
    window=$(xdotool search --name "^Tessary - v1.0$" | head -n 1)
    xdotool windowfocus --sync "$window"
    # The Repair files button, then the first row of the file list: both keep
    # their place from the top left at every size.
    xdotool mousemove --window "$window" 280 175 click 1
    sleep 3
    xdotool mousemove --window "$window" 300 224 click 1
    sleep 1
    xdotool mousemove --window "$window" 5 5
    sleep 0.3
    import -window root "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' _ "$binary" "$drawing" "$shot"
  echo "$shot"
done
