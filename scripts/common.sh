# Shared by the entry points: installs what is missing, builds a preset.
set -euo pipefail

MIRL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$MIRL_ROOT"

# Debian 12 packages the project builds, tests and runs with.
MIRL_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libbenchmark-dev libspng-dev
  clang libclang-rt-14-dev
  libsdl2-dev xvfb xauth xdotool x11-apps
)

install_missing() {
  local missing=()
  for package in "${MIRL_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

build_preset() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}
