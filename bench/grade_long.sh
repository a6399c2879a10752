#!/usr/bin/env bash
# Grading classes whose tests run long: 10 submissions of a prime counter
# (trial division up to the number read) and 10 of a search for the longest
# Collatz sequence, each against 8 tests of up to 9 and 16 million steps, with
# decmach-tools test --jobs 1, compiled (the default) and interpreted
# (DECMACH_JIT=0), in turns: A B A B ... for ROUNDS rounds (default 7). Prints
# each round's seconds and the median of the ratios interpreted / compiled,
# pair by pair, so that a drift in the machine's speed weighs on both sides
# alike.
#
# usage: bench/grade_long.sh [TOOLS] [ROUNDS]   (TOOLS: default build/decmach-tools)
# The classes go to build-bench/long-class (BENCH_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools=${1:-$root/build/decmach-tools}
rounds=${2:-7}
work=${BENCH_DIR:-$root/build-bench}/long-class
[ -x "$tools" ] || { echo "no $tools: build first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"

# Trial division: a Divide by a word that changes, in the inner loop.
cat >"$work/primes.s" <<'SOURCE'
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
SOURCE

# Collatz sequences: halving and tripling, a Divide by a word no code writes.
cat >"$work/collatz.s" <<'SOURCE'
; Prints the start below the number read of the longest Collatz sequence.
        Call ReadNumber
        Store limit
        LoadImmediate 1
        Store n
next:   Load n
        Add one
        Store n
        Subtract limit
        JumpIfZero done
        Load n
        Store x
        LoadImmediate 0
        Store length
step:   Load x
        Subtract one
        JumpIfZero end
        Load length
        Add one
        Store length
        Load x
        Divide two
        Multiply two
        Subtract x
        JumpIfZero even
        Load x
        Multiply three
        Add one
        Store x
        Jump step
even:   Load x
        Divide two
        Store x
        Jump step
end:    Load length
        Subtract longest
        JumpIfNegative next
        JumpIfZero next
        Load length
        Store longest
        Load n
        Store best
        Jump next
done:   Load best
        Call PrintNumber
        LoadImmediate 10
        WriteChar
        Halt
one:     word 1
two:     word 2
three:   word 3
limit:   word 0
n:       word 0
x:       word 0
length:  word 0
longest: word 0
best:    word 0
SOURCE

# A class: 10 submissions (the reference with label $2 renamed and i NoOps
# before it; the last with the slip $3, a sed command) against a test per
# number in $limits, the expected output recorded from the reference.
make_class() {
  local dir=$work/$1
  mkdir -p "$dir/tests" "$dir/subs"
  cp "$work/$1.s" "$dir/reference.s"
  local t=0
  for n in "${limits[@]}"; do
    t=$((t + 1))
    echo "$n" >"$dir/tests/t$t.in"
  done
  echo "steps = 1000000000" >"$dir/tests/settings"
  "$tools" test --record --program "$dir/reference.s" "$dir/tests" >/dev/null
  for i in $(seq 0 9); do
    sed -e "s/\b$2\b/$2$i/g" "$dir/reference.s" >"$dir/subs/s$i.s"
    for _ in $(seq "$i"); do sed -i "2i\\        NoOp" "$dir/subs/s$i.s"; done
  done
  sed -i "$3" "$dir/subs/s9.s"
}
limits=(2000 5000 9000 14000 20000 26000 33000 40000)
make_class primes try "0,/LoadImmediate 2/s//LoadImmediate 3/"
limits=(500 1000 2000 3500 5000 7000 9000 12000)
make_class collatz step "s/Load best/Load longest/"

run() {
  local class=$1
  shift
  local start end
  start=$(date +%s.%N)
  env "$@" "$tools" test --jobs 1 --submissions "$work/$class/subs" "$work/$class/tests" >"$work/report" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
for class in primes collatz; do
  run "$class" DECMACH_JIT=1 >/dev/null  # warm-up
  grep -q "failed in 10 submissions" "$work/report" || { echo "unexpected report:" >&2; tail -3 "$work/report" >&2; exit 1; }
  steps=$("$tools" test --jobs 1 --program "$work/$class/reference.s" "$work/$class/tests" | grep -o '([0-9]* steps)' |
          tr -dc '0-9\n' | paste -sd+ | bc)
  echo "$class: 10 submissions x 8 tests; the reference runs $steps steps over the 8 tests"
  ratios=()
  for r in $(seq "$rounds"); do
    compiled=$(run "$class" DECMACH_JIT=1)
    interpreted=$(run "$class" DECMACH_JIT=0)
    ratio=$(echo "$interpreted / $compiled" | bc -l)
    ratios+=("$ratio")
    printf '  round %d: compiled %.3f s, interpreted %.3f s, %.2fx\n' "$r" "$compiled" "$interpreted" "$ratio"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")
  printf '%s: interpreted / compiled, median of %d rounds: %.2fx\n' "$class" "$rounds" "$median"
done
