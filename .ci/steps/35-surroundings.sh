#!/usr/bin/env bash
# The test suite again (the build/ tree that the README's command built), in
# surroundings a CI machine may give it: under nohup (SIGHUP ignored, which
# every child inherits), with standard input /dev/null and then closed, and
# with the clone's parent folder closed to other users (mode 0700, as a clone
# in a private folder is). A test that needs something of its surroundings
# sets it up or skips saying why; one that does not fails here.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
[ -f build/CTestTestfile.cmake ] || cmake --workflow --preset test >/dev/null
jobs=${DECMACH_CI_JOBS:-4}

# The parent is closed for the runs and given its mode back after; not when it
# is a shared folder (sticky, like /tmp) or not ours, which the runs then take
# as they are.
parent=$(dirname "$root")
mode=
log=$(mktemp)
trap 'rm -f "$log"; [ -z "$mode" ] || chmod "$mode" "$parent"' EXIT
if [ "$parent" != / ] && [ -O "$parent" ] && [ ! -k "$parent" ]; then
  mode=$(stat -c %a "$parent")
  chmod 0700 "$parent"
  echo "-- $parent closed (mode 0700) for the runs"
else
  echo "-- $parent is not ours to close: the runs take it as it is"
fi

run() {
  local what=$1
  shift
  if "$@" >"$log" 2>&1; then
    echo "-- $what: $(grep -m1 'tests passed' "$log")"
  else
    echo "-- $what: FAILED"
    grep -E '\*\*\*|Failed|tests failed' "$log" | head -n 40
    grep -B2 -A30 'Failure\|FAILED' "$log" | head -n 200
    exit 1
  fi
}
run "under nohup, standard input /dev/null" nohup ctest --test-dir build -j"$jobs" --output-on-failure </dev/null
run "under nohup, standard input closed" nohup ctest --test-dir build -j"$jobs" --output-on-failure <&-
