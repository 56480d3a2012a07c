# Sourced by the window scripts: prints the id of the module's window once it
# runs: its title shows console time ("mirl  1.234 s  60 fps  engine 3 %"). A window
# titled only "mirl" may still be replaced while the renderer is made.
# Searching while windows come and go can fail on its own; it is simply
# tried again, for up to 20 seconds.
find_window() {
    local found
    for _ in $(seq 200); do
        found=$(xdotool search --name '^mirl  [0-9]' 2>/dev/null | head -n 1) || true
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.1
    done
    echo "no window appeared" >&2
    return 1
}
