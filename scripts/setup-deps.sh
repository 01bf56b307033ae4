#!/usr/bin/env bash
# Install the Debian 12 packages Vortanex needs to build, test and run; skips what is present.
#   scripts/setup-deps.sh          what a build and scripts/test.sh need
#   scripts/setup-deps.sh --fuzz   also clang and its libFuzzer runtime (scripts/fuzz.sh, CI)
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  qt6-l10n-tools qt6-translations-l10n
  zlib1g-dev libjpeg62-turbo-dev
  libopenjp2-7-dev libwebp-dev libjxl-dev
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs libopenjp2-tools webp libjxl-tools
  python3-pywt
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
  python3-dask python3-distributed
)
if [ "${1:-}" = --fuzz ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
