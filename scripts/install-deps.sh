#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and benchmarks with.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  r-mathlib
  libgdal-dev gdal-bin proj-bin libproj-dev libgeos-dev libsqlite3-dev libjson-c-dev zlib1g-dev
  nlohmann-json3-dev libicu-dev libssl-dev openssl libpugixml-dev
  python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
