#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build_preset default
ctest --preset default -j "$(nproc)"
