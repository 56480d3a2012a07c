#!/usr/bin/env bash
# Installs what is missing, builds, and runs the module on the emulated
# console for twelve console seconds with L held after the start-up delay.
# The screenshot lands on the card folder out/ms0, the LCD picture in out/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build_preset default
mkdir -p out
exec ./build/default/app/mirl run --seconds 12 --pad "L@11-11.05" --ms0 out/ms0 --lcd out/lcd.png "$@"
