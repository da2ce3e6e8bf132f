#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the FAT32 image of bench/disk_images.py (corpus documents live,
# deleted, partly overwritten and fragmented), starts tessary under Xvfb, runs
# File > Search a disk or image… on the image and saves a screenshot of the
# main window with the documents found listed (OUT.png).
# Usage: scripts/screenshot-search.sh [OUT.png] [BUILD_DIR]
set -euo pipefail
default_out=docs/search-disk-image.png default_drawing=unused
source "$(dirname "$0")/screenshot-setup.sh" "${1:-}" "" "${2:-}"

python3 "$here/bench/disk_images.py" --out "$runtime/images" --seed 1 >/dev/null
image=$runtime/images/fat32.img

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  source "$SCREENSHOT_STEPS"
  TESSARY_NO_SELECT_DIALOG=1 "$1" --no-splash &
  pid=$!
  window=$(main_window 1)
  xdotool windowfocus --sync "$window"
  # The File menu opens on Select File(s); Search a disk or image… is next.
  xdotool key --window "$window" alt+f
  sleep 0.5
  xdotool key Down Return
  for _ in $(seq 30); do
    xdotool search --name "^Search a disk or image$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  # The chooser starts in its file name field.
  xdotool type --delay 5 "$2"
  xdotool key Return
  sleep "${SEARCH_SECONDS:-8}"
  xdotool mousemove --window "$window" 5 5
  sleep 0.3
  import -window root "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$binary" "$image" "$out"
echo "$out"
