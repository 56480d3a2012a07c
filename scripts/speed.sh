#!/usr/bin/env bash
# How fast the example modules run: console seconds per host second, from the
# wall time of `run --seconds N` (default 60) of examples/cube and
# examples/demo on a fresh card each. Builds what it runs first.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
SECONDS_TO_RUN="${1:-60}"
cmake --preset default >/dev/null
cmake --build build/default -j "$(nproc)" --target mirl_cube mirl_demo >/dev/null
card="$(mktemp -d)"
trap 'rm -rf "$card"' EXIT
for example in cube demo; do
  start=$(date +%s.%N)
  "./build/default/examples/$example/mirl_$example" run --seconds "$SECONDS_TO_RUN" --ms0 "$card/$example" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v name="$example" -v run="$SECONDS_TO_RUN" -v start="$start" -v end="$end" \
    'BEGIN { wall = end - start; printf "%s: %s console seconds in %.2f host seconds: %.1f console seconds per host second\n", name, run, wall, run / wall }'
done
