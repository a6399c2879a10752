#!/usr/bin/env bash
# The two forms of the machine that the ordinary builds do not make: the
# Release build with g++ (whose loop carries g++'s own alignment and
# no-crossjumping flags) and the loop as a plain switch (DECMACH_THREADED_DISPATCH=0,
# what a compiler without label addresses gets). Each is built and runs the
# whole test suite.
set -euo pipefail
cd "$(dirname "$0")/../.."

for form in gcc-release switch-dispatch; do
  echo "-- $form"
  cmake --workflow --preset "$form"
done
