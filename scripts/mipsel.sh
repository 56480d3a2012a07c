#!/usr/bin/env bash
# Cross-builds the module, the emulator and the tests as static 32-bit
# little-endian MIPS executables and runs the tests under qemu-mipsel.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing g++-mipsel-linux-gnu qemu-user

# The mipsel archives and headers of the libraries, unpacked from Debian's
# mipsel packages (downloaded, not installed: nothing of the host changes
# but the list of foreign architectures).
sysroot=build/mipsel-sysroot
packages=(libpng-dev libpng16-16 libjpeg62-turbo-dev libjpeg62-turbo zlib1g-dev zlib1g libgtest-dev
  libfreetype-dev libfreetype6)
# The marker holds the list it was made from: a longer list unpacks again.
if [[ ! -f $sysroot/.complete || "$(cat "$sysroot/.complete")" != "${packages[*]}" ]]; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
    $sudo dpkg --add-architecture mipsel
  fi
  $sudo apt-get update -qq
  rm -rf "$sysroot" build/mipsel-debs
  mkdir -p "$sysroot" build/mipsel-debs
  (cd build/mipsel-debs && apt-get download "${packages[@]/%/:mipsel}" 2>/dev/null)
  for deb in build/mipsel-debs/*.deb; do dpkg -x "$deb" "$sysroot"; done
  # Static executables only: no shared object may be picked by mistake.
  find "$sysroot" -name "*.so*" -delete
  echo "${packages[*]}" >"$sysroot/.complete"
fi

build_preset mipsel
ctest --preset mipsel -j "$(nproc)" "$@"

# The same runs on both processors give the same pictures.
if [[ ! -x build/default/tests/crossarch_tests ]]; then build_preset default; fi
MIRL_MIPSEL_BUILD=build/mipsel build/default/tests/crossarch_tests
