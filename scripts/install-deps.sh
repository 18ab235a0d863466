#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and benchmarks with.
# The package manager's output goes to a log file; one line is printed per step.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev librapidcheck-dev
  r-mathlib
  libgdal-dev gdal-bin proj-bin libproj-dev libgeos-dev libsqlite3-dev libjson-c-dev zlib1g-dev libpng-dev
  nlohmann-json3-dev libboost1.74-dev libicu-dev libssl-dev openssl libpugixml-dev librsvg2-dev librsvg2-bin
  python3
  libreoffice-writer-nogui poppler-utils
  texlive-latex-base texlive-latex-recommended texlive-latex-extra texlive-fonts-recommended texlive-xetex
  texlive-lang-chinese
  locales
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
log=$(mktemp "${TMPDIR:-/tmp}/kestrow-install-deps-XXXXXX.log")
step() {
  local what=$1
  shift
  echo "install-deps: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "install-deps: failed ($what); the package manager's output is in $log" >&2
    exit 1
  fi
}
step "updating the package lists" $SUDO apt-get update -qq
step "installing ${#missing[@]} packages: ${missing[*]}" \
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done (log: $log)"
