#!/bin/sh
# make package: the Debian source package of debian/ built by dpkg-buildpackage from a copy of
# the tree in OUT/src/, so that the tree itself gets no file; the .deb files land in OUT/.
# Then checked: each package holds the files tests/package/package-files.txt gives it, the
# terminal tool and the simulator need no GUI library, each program's debug symbols are in its
# -dbgsym package, the build kept warnings as warnings, and lintian finds no error or warning.
# usage: package.sh [OUT-DIR] [JOBS]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-build-package}
JOBS=${2:-4}
case "$OUT" in /*) ;; *) OUT="$ROOT/$OUT" ;; esac
cd "$ROOT"

# What debian/control's Build-Depends name: as root, apt installs what is missing.
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "package: installing the build dependencies of debian/control"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./ >/dev/null
  else
    dpkg-checkbuilddeps || true
    echo "package: install them with: sudo apt-get build-dep ./" >&2
    exit 1
  fi
fi

version=$(dpkg-parsechangelog -S Version)
src=$OUT/src/scoutrel-${version%-*}
mkdir -p "$OUT"
(cd "$OUT" && rm -rf src build.log ./*.deb ./*.changes ./*.buildinfo)
mkdir -p "$src"
# The tree as it stands, committed or not, without what git ignores (the build folders).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard --deduplicate |
    tar --null --files-from=- --no-recursion --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$src"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$src"
fi

echo "package: dpkg-buildpackage -us -uc -b in $src (log: $OUT/build.log)"
options="parallel=$JOBS${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
if ! (cd "$src" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc -b) >"$OUT/build.log" 2>&1; then
  tail -n 40 "$OUT/build.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $OUT/build.log" >&2
  exit 1
fi
mv "$OUT"/src/*.deb "$OUT"/src/*.changes "$OUT"/src/*.buildinfo "$OUT"/

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "package: FAIL: $*" >&2
  failures=$((failures + 1))
}

if grep -q -E -e '-Werror([" ]|$)' "$src"/obj-*/compile_commands.json; then
  fail "the package build treats warnings as errors"
fi

arch=$(dpkg --print-architecture)
: >"$work/files"
for package in scoutrel scoutrel-cli scoutrel-sim; do
  deb=$OUT/${package}_${version}_$arch.deb
  [ -f "$deb" ] || { fail "no $deb"; continue; }
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed "s|^\./|$package /|" >>"$work/files"
  dpkg-deb --extract "$deb" "$work/$package"
done
LC_ALL=C sort -o "$work/files" "$work/files"
if ! diff -u tests/package/package-files.txt "$work/files" >&2; then
  fail "the packages' files differ from tests/package/package-files.txt (- expected, + packaged)"
fi

# The terminal tool and the simulator run on a machine without a desktop.
for package in scoutrel-cli scoutrel-sim; do
  binary=$work/$package/usr/bin/$package
  [ -f "$binary" ] || continue
  if ldd "$binary" | grep -E 'libQt6(Gui|Widgets)' >&2; then
    fail "$package links a GUI library"
  fi
  depends=$(dpkg-deb --field "$OUT/${package}_${version}_$arch.deb" Depends)
  case "$depends" in *libqt6gui* | *libqt6widgets*) fail "$package depends on a GUI library: $depends" ;; esac
done

# A program's debug symbols are found by its build ID.
for package in scoutrel scoutrel-cli scoutrel-sim; do
  binary=$work/$package/usr/bin/$package
  [ -f "$binary" ] || continue
  id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: *//p')
  debug=usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
  dbgsym=$OUT/$package-dbgsym_${version}_$arch.deb
  if [ -z "$id" ] || ! [ -f "$dbgsym" ] || ! dpkg-deb --fsys-tarfile "$dbgsym" | tar -t | grep -qx "./$debug"; then
    fail "$package's debug symbols (build ID '$id') are not in $(basename "$dbgsym")"
  fi
done

for deb in "$OUT"/*.deb; do
  dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Suggests Installed-Size
  echo
done
# lintian's own notes are shown; a warning fails the package as an error does.
lintian --fail-on error,warning --display-info "$OUT/scoutrel_${version}_$arch.changes" ||
  fail "lintian"

[ "$failures" -eq 0 ] || exit 1
echo "package: $(cd "$OUT" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')in $OUT"
