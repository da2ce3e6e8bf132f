# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced inside xvfb-run by the screenshot scripts.
# Inside xvfb-run: the main window's id once it shows, after waiting
# SECONDS more (past the splash, by default).
main_window() {
  for _ in $(seq 50); do
    xdotool search --name "^Tessary - v1.0$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep "${1:-3.5}"
  xdotool search --name "^Tessary - v1.0$" | head -n 1
}

# Inside xvfb-run: presses Repair files at (X, 175) of WINDOW, then selects
# the file list's first row at (300, ROW_Y) and moves the mouse aside.
repair_and_select() {
  local window=$1 x=$2 row_y=$3
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" "$x" 175 click 1
  sleep 3
  xdotool mousemove --window "$window" 300 "$row_y" click 1
  sleep 1
  xdotool mousemove --window "$window" 5 5
  sleep 0.3
}
