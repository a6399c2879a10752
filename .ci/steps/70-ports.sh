#!/usr/bin/env bash
# The builds for the students' other machines, each with its tests run where
# that machine is emulated: ARM aarch64 Linux (Debian's cross compilers) under
# qemu-user, and Windows x86-64 (mingw-w64) under Wine. GoogleTest is built from
# Debian's source package with each toolchain. Release builds with Ninja, no
# sanitizers; only what is tested is built.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(g++-aarch64-linux-gnu qemu-user-static googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "-- linux-arm64 (qemu-user)"
# The whole suite: the unit tests, and the end-to-end tests and examples with
# the programs run through qemu.
cmake --workflow --preset linux-arm64
