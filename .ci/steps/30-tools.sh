#!/usr/bin/env bash
# The companion tools on the bundled examples, as a user runs them: each
# source assembles to its committed program text, each program text survives
# list -> asm, and the transcript runner passes every case.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools=$PWD/build/decmach-tools
[ -x "$tools" ] || cmake --build --preset default --target decmach-tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for dir in examples/*/; do
  name=$(basename "$dir")
  # From the example's folder: the notes name the source as it was given.
  (cd "$dir" && "$tools" asm program.s -o "$work/$name.txt" --fatal-warnings)
  cmp "$work/$name.txt" "$dir/program.txt"
  "$tools" list "$dir/program.txt" > "$work/$name.listing.s"
  "$tools" asm "$work/$name.listing.s" -o "$work/$name.again.txt"
  # The notes name the listing's lines, so only the records (up to the end
  # line) compare; the labels come back from the notes.
  cmp <(sed '/^\*/q' "$work/$name.again.txt") <(sed '/^\*/q' "$dir/program.txt")
  cmp <(sed -n '/^symbols:/,/^lines:/{/^lines:/!p}' "$work/$name.again.txt") \
    <(sed -n '/^symbols:/,/^lines:/{/^lines:/!p}' "$dir/program.txt")
done
"$tools" test examples/
