#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, test and run.
# Idempotent: when everything is present it installs nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev libqt6printsupport6 libgl-dev libfontconfig-dev libxcb1-dev
  qt6-translations-l10n
  libfftw3-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  xvfb xauth x11-apps imagemagick
  # The panels and plug-ins name Arial: Liberation Sans has its metrics, so
  # texts take the room they were laid out for.
  fonts-dejavu-core fonts-liberation2
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
