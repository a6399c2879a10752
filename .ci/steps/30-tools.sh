#!/usr/bin/env bash
# The companion tools on the bundled examples, as a user runs them: each
# source assembles to its committed program text, each program text survives
# list -> asm, and the transcript runner passes every case.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools=build/decmach-tools
[ -x "$tools" ] || cmake --build --preset default --target decmach-tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for dir in examples/*/; do
  name=$(basename "$dir")
  "$tools" asm "$dir/program.s" -o "$work/$name.txt"
  cmp "$work/$name.txt" "$dir/program.txt"
  "$tools" list "$dir/program.txt" > "$work/$name.listing.s"
  "$tools" asm "$work/$name.listing.s" -o "$work/$name.again.txt"
  # The listing has no labels, so only the records (up to the end line) compare.
  cmp <(sed '/^\*/q' "$work/$name.again.txt") <(sed '/^\*/q' "$dir/program.txt")
done
"$tools" test examples/
