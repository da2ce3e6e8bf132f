#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts tessary under Xvfb with one corpus drawing listed and saves four
# screenshots: the splash over the starting window (OUT-splash.png), the main
# window (OUT.png), the About dialog (OUT-about.png), all of the screen, and
# the help window alone (OUT-help.png).
# Usage: scripts/screenshot.sh [OUT.png] [DRAWING.odg] [BUILD_DIR]
set -euo pipefail
default_out=screenshot.png default_drawing=gen_png_debian_logo__cd_truncated.odg
source "$(dirname "$0")/screenshot-setup.sh"
stem=${out%.png}

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  "$1" "$2" &
  pid=$!
  for _ in $(seq 50); do
    xdotool search --name "^Tessary - v1.0$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  # The splash fades in over 0.5 s and stays 2 s more.
  sleep 1.2
  import -window root "$3-splash.png"
  sleep 2.5
  import -window root "$3.png"
  window=$(xdotool search --name "^Tessary - v1.0$" | head -n 1)
  xdotool windowfocus --sync "$window"
  xdotool key --window "$window" alt+h
  sleep 0.5
  xdotool key a
  for _ in $(seq 30); do
    xdotool search --name "^About Tessary v1.0$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  import -window root "$3-about.png"
  xdotool key Escape
  sleep 0.5
  xdotool windowfocus --sync "$window"
  # The Help menu opens on About; Software Help is next.
  xdotool key --window "$window" alt+h
  sleep 0.5
  xdotool key Down Return
  for _ in $(seq 30); do
    help=$(xdotool search --name "^Tessary Help$" 2>/dev/null | head -n 1)
    [ -n "$help" ] && break
    sleep 0.1
  done
  sleep 1
  import -window "$help" "$3-help.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$binary" "$drawing" "$stem"
echo "$stem-splash.png $out $stem-about.png $stem-help.png"
