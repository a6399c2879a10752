#!/usr/bin/env bash
# Manual pages and the Debian package: every page formats without a single
# warning, and cpack builds a package from the Release build whose files are
# the ones `cmake --install` puts into a prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v groff >/dev/null 2>&1 || need+=(groff-base)
command -v dpkg-deb >/dev/null 2>&1 || need+=(dpkg)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

echo "-- manual pages"
for page in man/*.1; do
  warnings=$(groff -ww -z -man "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    exit 1
  fi
  echo "$page: clean"
done

echo "-- Debian package"
cmake --preset default >/dev/null
cmake --build --preset default
rm -rf build/package
cpack --config build/CPackConfig.cmake -G DEB -B build/package
deb=$(ls build/package/*.deb)
dpkg-deb --info "$deb"
dpkg -c "$deb"

# The package holds the files that an installation into /usr holds.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install build --prefix /usr >/dev/null
(cd "$scratch" && find . -type f -o -type l | sed 's|^\.||' | sort) >"$scratch.installed"
dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||' | sort >"$scratch.packed"
if ! diff -u "$scratch.installed" "$scratch.packed"; then
  echo "the package and the installation differ" >&2
  rm -f "$scratch.installed" "$scratch.packed"
  exit 1
fi
rm -f "$scratch.installed" "$scratch.packed"
echo "package: $(basename "$deb"), $(dpkg -c "$deb" | awk '$1 !~ /^d/' | wc -l) files, same as the installation"
