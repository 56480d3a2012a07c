#!/usr/bin/env bash
# Runs a module in a window on the current X display, looks at the window
# and holds the L key (Q) for a moment. Arguments: module executable, work folder.
set -eu
module="$1"
work="$2"
"$module" run --window --scale 2 --seconds 6 --ms0 "$work/ms0" --lcd "$work/lcd.png" >"$work/run.txt" 2>&1 &
pid=$!
source "$(dirname "$0")/find_window.sh"
window=$(find_window)
# Real time: give the module a second of frames before the picture is taken.
sleep 1.5
xwd -id "$window" -silent >"$work/window.xwd"
xdotool mousemove --window "$window" 20 20
xdotool keydown q
sleep 0.5
xdotool keyup q
wait "$pid"
