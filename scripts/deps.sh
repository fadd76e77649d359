#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config git
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev zlib1g-dev
  openjdk-17-jdk-headless
  libgtest-dev libgmock-dev libbenchmark-dev
  qpdf poppler-utils libtiff-tools libjpeg-turbo-progs jbigkit-bin libjbig-dev
  libssl-dev openssl imagemagick libvips-tools
  clang libclang-rt-14-dev
  ghostscript
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
