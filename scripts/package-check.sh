#!/bin/sh
# make package-check: the packages are reproducible. Two builds of the tree with one
# SOURCE_DATE_EPOCH (debian/changelog's date unless one is set), in two folders, under two
# time zones and two umasks, must give .deb files identical byte for byte; where they differ,
# the files inside that differ are named.
# usage: package-check.sh [OUT-DIR] [JOBS]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-build-package}
JOBS=${2:-4}
case "$OUT" in /*) ;; *) OUT="$ROOT/$OUT" ;; esac
cd "$ROOT"

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -S Timestamp)}
export SOURCE_DATE_EPOCH
first=$OUT/reproducible/first
second=$OUT/reproducible/second-build
logs=$OUT/reproducible
mkdir -p "$logs"
(umask 022 && TZ=UTC scripts/package.sh "$first" "$JOBS") >"$logs/first.log" 2>&1 ||
  { cat "$logs/first.log" >&2; exit 1; }
(umask 002 && TZ=Pacific/Kiritimati scripts/package.sh "$second" "$JOBS") >"$logs/second.log" 2>&1 ||
  { cat "$logs/second.log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$first" && ls ./*.deb) >"$work/first"
(cd "$second" && ls ./*.deb) >"$work/second"
if ! diff -u "$work/first" "$work/second" >&2; then
  echo "package-check: the two builds made different packages" >&2
  exit 1
fi

differ=0
while read -r deb; do
  if cmp -s "$first/$deb" "$second/$deb"; then
    continue
  fi
  differ=$((differ + 1))
  echo "package-check: $deb differs between the two builds" >&2
  rm -rf "$work/a" "$work/b"
  dpkg-deb --raw-extract "$first/$deb" "$work/a"
  dpkg-deb --raw-extract "$second/$deb" "$work/b"
  diff -rq "$work/a" "$work/b" | sed "s|$work/[ab]/||g" >&2 || true
  # Same contents, different archive: modes, owners or times of the members.
  dpkg-deb --contents "$first/$deb" >"$work/a.list"
  dpkg-deb --contents "$second/$deb" >"$work/b.list"
  diff -u "$work/a.list" "$work/b.list" >&2 || true
done <"$work/first"

count=$(wc -l <"$work/first")
if [ "$differ" -ne 0 ]; then
  echo "package-check: $differ of $count packages are not reproducible" >&2
  exit 1
fi
echo "package-check: $count packages built twice with SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, identical:"
(cd "$first" && sha256sum ./*.deb | sed 's|\./||')
