#!/bin/sh
# make package: a build with Debian's own compiler and hardening flags, installed under /usr,
# made into a .deb by CPack (its dependencies found by dpkg-shlibdeps), then checked: its
# files are the install check's list, and lintian finds no error.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-package}
JOBS=${2:-4}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
cd "$ROOT"

DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
# Build type None: the flags are dpkg-buildflags' alone, as Debian builds CMake projects.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DSCOUTREL_BENCH=OFF -DSCOUTREL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
rm -f "$BUILD"/scoutrel_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/scoutrel_*.deb)

listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort >"$listed"
if ! diff -u tests/package/installed-files.txt "$listed"; then
  echo "package: the .deb's files differ from tests/package/installed-files.txt" >&2
  exit 1
fi
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Installed-Size
# Errors fail the package; warnings and notes are shown.
lintian --fail-on error --display-info "$deb"
echo "package: $deb"
