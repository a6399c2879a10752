#!/usr/bin/env bash
# Runs every benchmark program on small inputs with decmach and with
# decmach-baseline and fails when their output or exit status differ, so the
# yardstick keeps measuring the same machine.
# usage: same_output.sh DECMACH BASELINE
set -euo pipefail
decmach=$1 baseline=$2
bench=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench/gen_numbers.sh" 2000 >"$work/numbers"
"$bench/gen_lines.sh" 300 >"$work/lines"
status=0
for c in count:3 memory:3 calls:3 muldiv:5000 sieve:3 collatz:300 fib:3 print:3000 sum:=numbers lines:=lines halt:=lines; do
  name=${c%%:*} input=${c#*:}
  case $input in
    =*) in=$work/${input#=} ;;
    *) in=$work/n; echo "$input" >"$in" ;;
  esac
  a=0 b=0
  "$decmach" "$bench/programs/$name.txt" <"$in" >"$work/a" || a=$?
  "$baseline" "$bench/programs/$name.txt" <"$in" >"$work/b" || b=$?
  if ! cmp -s "$work/a" "$work/b" || [ "$a" != "$b" ]; then
    echo "$name: decmach-baseline differs from decmach (status $b, decmach $a)" >&2
    status=1
  fi
done
exit $status
