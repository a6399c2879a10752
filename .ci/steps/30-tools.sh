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

# The class of the guide's chapter for teachers as the standard TAP harness
# reads it: every run counted, no parse error (its failures are the class's).
command -v prove >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq perl; }
(cd docs/class && "$tools" test --format tap --submissions submissions tests > "$work/class.tap") || true
prove --exec cat "$work/class.tap" > "$work/prove.out" 2>&1 || true
grep -q 'Files=1, Tests=16,' "$work/prove.out" || { cat "$work/prove.out" >&2; exit 1; }
if grep -q 'Parse errors\|Bad plan' "$work/prove.out"; then cat "$work/prove.out" >&2; exit 1; fi
(cd docs/class && "$tools" test --validate --submissions submissions tests)
echo "tap: prove read the class's report"

# The coverage of the examples' tests as an lcov tracefile that Debian's
# genhtml turns into its pages without a warning.
if ! command -v genhtml >/dev/null 2>&1; then
  apt-get update -qq
  apt-get install -y -qq lcov
fi
"$tools" test examples/ --coverage "$work/coverage.info" | grep '^coverage: '
genhtml --quiet --output-directory "$work/coverage" "$work/coverage.info" 2>"$work/genhtml.err"
if [ -s "$work/genhtml.err" ]; then
  cat "$work/genhtml.err" >&2
  exit 1
fi
[ -f "$work/coverage/index.html" ]
echo "coverage: genhtml read the tracefile"
