#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts tessary under Xvfb with one partly recovered corpus drawing listed,
# repairs it, selects its row and saves a screenshot of the main window with
# the file's report, salvage map and labelled preview (OUT.png); with
# LibreOffice, also the rendered rebuilt drawing (OUT-rebuilt.png).
# Usage: scripts/screenshot-report.sh [OUT.png] [DRAWING.odg] [BUILD_DIR]
set -euo pipefail
default_out=screenshot-report.png default_drawing=gen_png_debian_logo__bitflip.odg
source "$(dirname "$0")/screenshot-setup.sh"

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  source "$SCREENSHOT_STEPS"
  "$1" "$2" &
  pid=$!
  # Window coordinates of the 1280 x 800 layout.
  window=$(main_window)
  repair_and_select "$window" 270 "$4"
  import -window root "$3"
  # With LibreOffice: the rebuilt drawing in the preview (OUT-rebuilt.png).
  if command -v soffice >/dev/null; then
    xdotool mousemove --window "$window" 1215 182 click 1
    xdotool mousemove --window "$window" 5 5
    sleep 25
    import -window root "${3%.png}-rebuilt.png"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$binary" "$drawing" "$out" "${ROW_Y:-224}"
echo "$out"
