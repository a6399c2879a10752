#!/usr/bin/env bash
# The whole-process benchmarks. Builds decmach and the benchmark helpers with
# each compiler (Release), makes the inputs, then for every benchmark program:
#   - counts its emulated instructions (decmach-bench-steps);
#   - counts host instructions with callgrind (Ir), less a run of a one-word
#     Halt program, per emulated instruction and per unit of work (line
#     printed, number read, input byte);
#   - times it (best of several runs, less the Halt run) and, for the compute
#     programs, the native C version of the same loop;
#   - counts its read and write system calls with strace -c;
#   - does the same counts and timing for decmach's interpreter (the same
#     binary with DECMACH_JIT=0) and for decmach-baseline, the plain form of
#     the machine (bench/baseline/), timed in turn with decmach, checks that
#     it prints what decmach prints, and gives decmach's speed-up over it (its
#     ns per emulated instruction over decmach's);
# and times the start-up of the Halt program against a C program that does
# nothing. Prints one table per compiler.
#
# usage: bench/run.sh [gcc|clang]...   (default: both)
# The build trees and inputs go to build-bench/ (BENCH_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-$root/build-bench}
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(gcc clang)
runs=${BENCH_RUNS:-10}

need=()
command -v valgrind >/dev/null || need+=(valgrind)
command -v strace >/dev/null || need+=(strace)
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

mkdir -p "$work/inputs"
inputs=$work/inputs
[ -s "$inputs/numbers" ] || "$root/bench/gen_numbers.sh" 1000000 >"$inputs/numbers"
[ -s "$inputs/lines" ] || "$root/bench/gen_lines.sh" 100000 >"$inputs/lines"
programs=$root/bench/programs

# name | unit | callgrind input | timed input | units of the callgrind input
# The compute programs read their repetition count; callgrind gets a smaller
# one (its counts per instruction do not depend on it).
cases=(
  "count|-|200|20000|0"
  "memory|-|500|50000|0"
  "calls|-|1000|100000|0"
  "muldiv|-|100000|10000000|0"
  "sieve|-|50|10000|0"
  "collatz|-|3000|100000|0"
  "fib|-|200|15000|0"
  "print|line|1000000|1000000|1000000"
  "sum|number|=numbers|=numbers|1000000"
  "lines|byte|=lines|=lines|$(wc -c <"$inputs/lines")"
)

# The file for an input: N stands for the text "N\n", =NAME for a generated file.
input_file() {
  local what=$1
  case $what in
    =*) echo "$inputs/${what#=}" ;;
    *) local f="$inputs/n$what"; echo "$what" >"$f"; echo "$f" ;;
  esac
}

now_ns() { date +%s%N; }

# Best wall time in ns of `runs` runs of a command with stdin from a file.
best_time() {
  local in=$1; shift
  local best=
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(now_ns)
    "$@" <"$in" >/dev/null
    t1=$(now_ns)
    local d=$((t1 - t0))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}

# Best wall times of decmach (compiling), of decmach's interpreter and of the
# baseline on one program, their runs taken in turn so that a change in the
# machine's load or clock hits all three.
best_times() {
  local in=$1 prog=$2
  local a i b
  a=$(runs=1 best_time "$in" "$decmach" "$prog")
  i=$(DECMACH_JIT=0 runs=1 best_time "$in" "$decmach" "$prog")
  b=$(runs=1 best_time "$in" "$baseline" "$prog")
  for _ in $(seq 2 "$runs"); do
    local t
    t=$(runs=1 best_time "$in" "$decmach" "$prog")
    [ "$t" -lt "$a" ] && a=$t
    t=$(DECMACH_JIT=0 runs=1 best_time "$in" "$decmach" "$prog")
    [ "$t" -lt "$i" ] && i=$t
    t=$(runs=1 best_time "$in" "$baseline" "$prog")
    [ "$t" -lt "$b" ] && b=$t
  done
  echo "$a $i $b"
}

# A run's ns over the native program's, each less its start-up run.
native_ratio() {
  awk -v t="$1" -v h="$2" -v n="$3" -v z="$4" \
    'BEGIN { d = n - z; if (d < 1) d = 1; printf "%.1f", (t - h) / d }'
}

callgrind_ir() {
  local in=$1; shift
  local f
  f=$(mktemp "$work/callgrind.XXXXXX")
  valgrind --tool=callgrind --callgrind-out-file="$f" "$@" <"$in" >/dev/null 2>"$f.log"
  awk '/^(summary|totals):/ { print $2; exit }' "$f"
  rm -f "$f" "$f.log"
}

syscalls() {
  local in=$1; shift
  local f
  f=$(mktemp "$work/strace.XXXXXX")
  strace -f -c -e trace=read,write -o "$f" "$@" <"$in" >/dev/null
  awk '$NF == "read" { r = $4 } $NF == "write" { w = $4 }
       END { printf "%d %d\n", r, w }' "$f"
  rm -f "$f"
}

empty=$inputs/empty
: >"$empty"
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "CPU: $cpu"

for compiler in "${compilers[@]}"; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) echo "unknown compiler $compiler" >&2; exit 2 ;;
  esac
  build=$work/$compiler
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx \
    -DDECMACH_TESTS=OFF -DDECMACH_REQUIRE_BENCHMARK=ON >/dev/null
  cmake --build "$build" >/dev/null
  decmach=$build/decmach
  steps_tool=$build/decmach-bench-steps
  native=$build/bench-native
  baseline=$build/decmach-baseline

  halt_ir=$(callgrind_ir "$empty" "$decmach" "$programs/halt.txt")
  int_halt_ir=$(DECMACH_JIT=0 callgrind_ir "$empty" "$decmach" "$programs/halt.txt")
  read -r halt_ns int_halt_ns base_halt_ns < <(runs=$((runs * 4)) best_times "$empty" "$programs/halt.txt")
  nothing_ns=$(runs=$((runs * 4)) best_time "$empty" "$native/native-nothing")
  base_halt_ir=$(callgrind_ir "$empty" "$baseline" "$programs/halt.txt")

  echo
  echo "== $compiler ($($cxx --version | head -1))"
  printf '%-22s | %-42s | %-29s | %-15s | %s\n' "" "decmach (compiled)" \
    "interpreted (DECMACH_JIT=0)" "" decmach-baseline
  printf '%-8s %13s | %9s %12s %9s %9s | %9s %9s %9s | %7s %7s | %9s %13s %9s %9s\n' \
    program instructions Ir/instr "Ir/unit" ns/instr native-x Ir/instr ns/instr native-x \
    reads writes Ir/instr "Ir/unit" ns/instr speed-up
  for c in "${cases[@]}"; do
    IFS='|' read -r name unit cg_input timed_input units <<<"$c"
    prog=$programs/$name.txt
    cg_in=$(input_file "$cg_input")
    wall_in=$(input_file "$timed_input")
    cg_steps=$("$steps_tool" "$prog" <"$cg_in")
    wall_steps=$("$steps_tool" "$prog" <"$wall_in")
    ir=$(callgrind_ir "$cg_in" "$decmach" "$prog")
    int_ir=$(DECMACH_JIT=0 callgrind_ir "$cg_in" "$decmach" "$prog")
    read -r ns int_ns base_ns < <(best_times "$wall_in" "$prog")
    read -r reads writes < <(syscalls "$wall_in" "$decmach" "$prog")
    per_instr=$(awk -v a="$ir" -v b="$halt_ir" -v s="$cg_steps" 'BEGIN { printf "%.2f", (a - b) / (s - 1) }')
    per_unit=-
    if [ "$unit" != - ]; then
      per_unit=$(awk -v a="$ir" -v b="$halt_ir" -v u="$units" -v n="$unit" 'BEGIN { printf "%.1f/%s", (a - b) / u, n }')
    fi
    ns_instr=$(awk -v t="$ns" -v h="$halt_ns" -v s="$wall_steps" 'BEGIN { printf "%.3f", (t - h) / s }')
    int_per_instr=$(awk -v a="$int_ir" -v b="$int_halt_ir" -v s="$cg_steps" 'BEGIN { printf "%.2f", (a - b) / (s - 1) }')
    int_ns_instr=$(awk -v t="$int_ns" -v h="$int_halt_ns" -v s="$wall_steps" 'BEGIN { printf "%.3f", (t - h) / s }')
    ratio=-
    int_ratio=-
    if [ -x "$native/native-$name" ]; then
      expected=$("$decmach" "$prog" <"$wall_in")
      got=$("$native/native-$name" <"$wall_in")
      if [ "$expected" != "$got" ]; then
        echo "native-$name printed $got, decmach $expected" >&2
        exit 1
      fi
      native_ns=$(best_time "$wall_in" "$native/native-$name")
      ratio=$(native_ratio "$ns" "$halt_ns" "$native_ns" "$nothing_ns")
      int_ratio=$(native_ratio "$int_ns" "$int_halt_ns" "$native_ns" "$nothing_ns")
    fi

    # The same program on the interpreter and the baseline, which must print
    # the same bytes.
    "$decmach" "$prog" <"$wall_in" >"$work/out-decmach" || true
    DECMACH_JIT=0 "$decmach" "$prog" <"$wall_in" >"$work/out-interpreted" || true
    "$baseline" "$prog" <"$wall_in" >"$work/out-baseline" || true
    if ! cmp -s "$work/out-decmach" "$work/out-interpreted"; then
      echo "decmach's interpreter prints other bytes than its compiled code on $name" >&2
      exit 1
    fi
    if ! cmp -s "$work/out-decmach" "$work/out-baseline"; then
      echo "decmach-baseline's output differs from decmach's on $name" >&2
      exit 1
    fi
    rm -f "$work/out-decmach" "$work/out-interpreted" "$work/out-baseline"
    base_ir=$(callgrind_ir "$cg_in" "$baseline" "$prog")
    base_per_instr=$(awk -v a="$base_ir" -v b="$base_halt_ir" -v s="$cg_steps" 'BEGIN { printf "%.2f", (a - b) / (s - 1) }')
    base_per_unit=-
    if [ "$unit" != - ]; then
      base_per_unit=$(awk -v a="$base_ir" -v b="$base_halt_ir" -v u="$units" -v n="$unit" 'BEGIN { printf "%.1f/%s", (a - b) / u, n }')
    fi
    base_ns_instr=$(awk -v t="$base_ns" -v h="$base_halt_ns" -v s="$wall_steps" 'BEGIN { printf "%.3f", (t - h) / s }')
    speedup=$(awk -v t="$ns" -v h="$halt_ns" -v bt="$base_ns" -v bh="$base_halt_ns" \
      'BEGIN { d = t - h; if (d < 1) d = 1; printf "%.1f", (bt - bh) / d }')

    printf '%-8s %13s | %9s %12s %9s %9s | %9s %9s %9s | %7s %7s | %9s %13s %9s %9s\n' \
      "$name" "$wall_steps" "$per_instr" "$per_unit" "$ns_instr" "$ratio" \
      "$int_per_instr" "$int_ns_instr" "$int_ratio" "$reads" "$writes" \
      "$base_per_instr" "$base_per_unit" "$base_ns_instr" "$speedup"
  done

  # Start-up: the one-word Halt program against a C program that does nothing.
  json=$work/startup-$compiler.json
  hyperfine -N --warmup 100 --runs 2000 --export-json "$json" \
    "$decmach $programs/halt.txt" "$native/native-nothing" "$baseline $programs/halt.txt" >/dev/null 2>&1
  read -r ours theirs base < <(awk -F': ' '/"median"/ { gsub(/,/, "", $2); printf "%s ", $2 * 1e6 } END { print "" }' "$json")
  awk -v a="$ours" -v b="$theirs" -v c="$base" \
    'BEGIN { printf "start-up (median): %.0f us for the Halt program, %.0f us for a C program that does nothing: %.2fx (baseline: %.0f us)\n", a, b, a / b, c }'
  DECMACH_JIT=0 hyperfine -N --warmup 100 --runs 2000 --export-json "$json" \
    "$decmach $programs/halt.txt" "$native/native-nothing" >/dev/null 2>&1
  read -r ours theirs < <(awk -F': ' '/"median"/ { gsub(/,/, "", $2); printf "%s ", $2 * 1e6 } END { print "" }' "$json")
  awk -v a="$ours" -v b="$theirs" \
    'BEGIN { printf "start-up interpreted (median): %.0f us for the Halt program, %.0f us for the C program: %.2fx\n", a, b, a / b }'
done
