#!/usr/bin/env bash
# Grading a class whose tests run long: 10 submissions of a prime counter
# (trial division up to the number read) against 8 tests of 0.4 to 9 million
# steps each, with decmach-tools test --jobs 1, compiled (the default) and
# interpreted (DECMACH_JIT=0), in turns: A B A B ... for ROUNDS rounds
# (default 7). Prints each round's seconds and the median of the ratios
# interpreted / compiled, pair by pair, so that a drift in the machine's speed
# weighs on both sides alike.
#
# usage: bench/grade_long.sh [TOOLS] [ROUNDS]   (TOOLS: default build/decmach-tools)
# The class goes to build-bench/long-class (BENCH_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools=${1:-$root/build/decmach-tools}
rounds=${2:-7}
work=${BENCH_DIR:-$root/build-bench}/long-class
[ -x "$tools" ] || { echo "no $tools: build first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/tests" "$work/subs"
cat >"$work/reference.s" <<'EOF'
; Counts the primes below the number read, by trial division.
        Call ReadNumber
        Store limit
        LoadImmediate 2
        Store n
next:   Load n
        Subtract limit
        JumpIfZero done
        LoadImmediate 2
        Store d
try:    Load d
        Multiply d
        Subtract n
        JumpIfPositive prime
        Load n
        Divide d
        Multiply d
        Subtract n
        JumpIfZero step
        Load d
        Add one
        Store d
        Jump try
prime:  Load count
        Add one
        Store count
step:   Load n
        Add one
        Store n
        Jump next
done:   Load count
        Call PrintNumber
        LoadImmediate 10
        WriteChar
        Halt
one:    word 1
limit:  word 0
n:      word 0
d:      word 0
count:  word 0
EOF

t=0
for limit in 2000 5000 9000 14000 20000 26000 33000 40000; do
  t=$((t + 1))
  echo "$limit" >"$work/tests/t$t.in"
done
echo "steps = 100000000" >"$work/tests/settings"
"$tools" test --record --program "$work/reference.s" "$work/tests" >/dev/null

# A submission: the reference with its labels renamed and i NoOps before it;
# the last one counts from 3 (a slip: one prime short).
for i in $(seq 0 9); do
  sed -e "s/\btry\b/try$i/g; s/\bnext\b/next$i/g; s/\bstep\b/step$i/g" "$work/reference.s" >"$work/subs/s$i.s"
  for _ in $(seq "$i"); do sed -i "2i\\        NoOp" "$work/subs/s$i.s"; done
done
sed -i "0,/LoadImmediate 2/s//LoadImmediate 3/" "$work/subs/s9.s"

run() {
  local start end
  start=$(date +%s.%N)
  env "$@" "$tools" test --jobs 1 --submissions "$work/subs" "$work/tests" >"$work/report" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
run DECMACH_JIT=1 >/dev/null  # warm-up
grep -q "failed in 10 submissions" "$work/report" || { echo "unexpected report:" >&2; tail -3 "$work/report" >&2; exit 1; }
steps=$("$tools" test --jobs 1 --program "$work/reference.s" "$work/tests" | grep -o '([0-9]* steps)' |
        tr -dc '0-9\n' | paste -sd+ | bc)
echo "class of 10 submissions x 8 tests; the reference runs $steps steps over the 8 tests"
ratios=()
for r in $(seq "$rounds"); do
  compiled=$(run DECMACH_JIT=1)
  interpreted=$(run DECMACH_JIT=0)
  ratio=$(echo "$interpreted / $compiled" | bc -l)
  ratios+=("$ratio")
  printf '  round %d: compiled %.3f s, interpreted %.3f s, %.2fx\n' "$r" "$compiled" "$interpreted" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")
printf 'interpreted / compiled, median of %d rounds: %.2fx\n' "$rounds" "$median"
