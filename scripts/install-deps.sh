#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Does nothing when they are all present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libeigen3-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libglfw3-dev libglm-dev libglew-dev libimgui-dev libstb-dev libgl1-mesa-dev libgl1-mesa-dri
  libx11-dev libxau-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils iproute2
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

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
