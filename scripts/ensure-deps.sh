#!/bin/sh
# Makes sure the Debian 12 packages that build, test, run and package Scoutrel are installed
# (the icons are rendered with rsvg-convert; the install check validates with the others).
# As root it installs what is missing with apt-get; otherwise it prints the one line to run.
set -eu
# clang and libclang-rt-14-dev build the fuzz targets (libFuzzer and the sanitizers) of make fuzz;
# openssl and python3 are servers nobody here wrote, for the HTTP client's tests;
# clang-format-14 lays out the sources (make format-check).
PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-wayland libgl-dev \
libssl-dev openssl python3 libbenchmark-dev iproute2 util-linux clang libclang-rt-14-dev \
librsvg2-bin desktop-file-utils appstream man-db bash-completion zsh dpkg-dev lintian clang-format-14"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing Debian packages:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
else
  echo "Scoutrel needs these Debian packages:$missing"
  echo "Install them with:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
