#!/usr/bin/env bash
# Drives the window's own keys on the current X display: P pauses console
# time, N goes on by one frame, F12 saves the LCD beside the card, Esc closes
# the window. Writes what the title said at each step into the work folder.
# Arguments: module executable, work folder.
set -eu
module="$1"
work="$2"
"$module" run --window --seconds 60 --ms0 "$work/ms0" >"$work/run.txt" 2>&1 &
pid=$!
source "$(dirname "$0")/find_window.sh"
window=$(find_window)
title() { xdotool getwindowname "$window"; }
# Waits (up to 10 s) until the title matches a pattern.
await() {
    for _ in $(seq 200); do
        if title | grep -q -- "$1"; then return 0; fi
        sleep 0.05
    done
    echo "the title never matched $1: $(title)" >&2
    return 1
}
# Running, the title gives the frame rate and the engine's share of console time.
await ' fps  engine [0-9]* %$'
title >"$work/running.txt"
xdotool key --window "$window" p
await 'paused$'
title >"$work/paused.txt"
sleep 0.5
title >"$work/still-paused.txt"
xdotool key --window "$window" n
for _ in $(seq 200); do
    [ "$(title)" != "$(cat "$work/paused.txt")" ] && break
    sleep 0.05
done
sleep 0.2
title >"$work/stepped.txt"
xdotool key --window "$window" F12
for _ in $(seq 200); do
    ls "$work"/lcd-*.png >/dev/null 2>&1 && break
    sleep 0.05
done
# The window is gone before the key is let go.
xdotool keydown --window "$window" Escape || true
wait "$pid"
