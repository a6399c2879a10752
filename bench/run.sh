#!/usr/bin/env bash
# The whole-process benchmarks. Builds decmach and the benchmark helpers with
# each compiler (Release), makes the inputs, then for every benchmark program:
#   - counts its emulated instructions (decmach-bench-steps);
#   - counts host instructions with callgrind (Ir), less a run of a one-word
#     Halt program, per emulated instruction and per unit of work (line
#     printed, number read, input byte), for decmach compiling, decmach's
#     interpreter (the same binary with DECMACH_JIT=0) and decmach-baseline,
#     the plain form of the machine (bench/baseline/);
#   - counts decmach's read and write system calls with strace -c;
#   - checks that the three engines, and the native C version of the program
#     where there is one, print the same bytes;
#   - times the engines and the native program in turn, one run of each per
#     round, so that a change in the machine's load or clock hits them all
#     alike, and keeps each one's best whole-process time.
# The start-up is timed the same way: the Halt program on each engine and a C
# program that does nothing, in turn (they are also what the times above are
# taken less of), and then with hyperfine in rounds, each round timing all of
# them, for medians. Every time row names the engine and the compiler it was
# built with, and its ratio to the native program timed in the same rounds.
#
# usage: bench/run.sh [gcc|clang]...   (default: both)
# The build trees and inputs go to build-bench/ (BENCH_DIR to change it);
# BENCH_RUNS rounds of timing (default 10).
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
# one, still large enough that compiling (a few hundred thousand host
# instructions at most) moves the count per instruction by less than 0.01.
cases=(
  "count|-|2000|200000|0"
  "memory|-|500|50000|0"
  "calls|-|1000|100000|0"
  "muldiv|-|100000|10000000|0"
  "sieve|-|500|100000|0"
  "collatz|-|10000|100000|0"
  "fib|-|2000|150000|0"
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

# One run of an engine (compiled, interpreted, baseline or native) on a
# program with stdin from a file; prints its wall time in us, read from bash's
# own clock (no process is started to read it). The native programs are
# bench-native/native-NAME, and the Halt program's native counterpart is the
# C program that does nothing.
run_once() {
  local engine=$1 name=$2 in=$3 t0 t1
  local cmd=("$decmach" "$programs/$name.txt")
  case $engine in
    baseline) cmd=("$baseline" "$programs/$name.txt") ;;
    native)
      if [ "$name" = halt ]; then cmd=("$native/native-nothing"); else cmd=("$native/native-$name"); fi ;;
  esac
  if [ "$engine" = interpreted ]; then
    # Set in this shell, not through env(1), whose own start would be timed.
    t0=$EPOCHREALTIME
    DECMACH_JIT=0 "${cmd[@]}" <"$in" >/dev/null || true
  else
    t0=$EPOCHREALTIME
    "${cmd[@]}" <"$in" >/dev/null || true
  fi
  t1=$EPOCHREALTIME
  t0=${t0/[.,]/} t1=${t1/[.,]/}
  echo $((10#$t1 - 10#$t0))
}

# Best wall times in us of the given engines on one program, `runs` rounds
# with one run of each engine in turn, so that a change in the machine's load
# or clock hits all of them. Prints "engine us" lines.
best_times() {
  local name=$1 in=$2; shift 2
  local -A best=()
  local engine t
  for _ in $(seq "$runs"); do
    for engine in "$@"; do
      t=$(run_once "$engine" "$name" "$in")
      if [ -z "${best[$engine]:-}" ] || [ "$t" -lt "${best[$engine]}" ]; then best[$engine]=$t; fi
    done
  done
  for engine in "$@"; do echo "$engine ${best[$engine]}"; done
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

# Host instructions of a run less the Halt run's, per emulated instruction (of
# the callgrind input's $cg_steps) and per unit of work ($units of $unit).
per_instr() { awk -v a="$1" -v b="$2" -v s="$cg_steps" 'BEGIN { printf "%.2f", (a - b) / (s - 1) }'; }
per_unit() {
  if [ "$unit" = - ]; then echo -; return; fi
  awk -v a="$1" -v b="$2" -v u="$units" -v n="$unit" 'BEGIN { printf "%.1f/%s", (a - b) / u, n }'
}

load() { awk '{ print $1 " " $2 " " $3 }' /proc/loadavg; }

empty=$inputs/empty
: >"$empty"
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "CPU: $cpu, $(nproc --all) cores ($(nproc) for this run); load average (1, 5, 15 min) at the start: $(load)"

time_header() {
  printf '%-8s %-12s %-15s %10s %10s %9s %9s %10s\n' \
    program engine compiler "whole ms" "net ms" ns/instr native-x compiled-x
}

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
  # The name each row gives: the C++ compiler for the engines, the C compiler
  # (of the same family) for the native programs.
  version() { if [ "$1" = gcc ] || [ "$1" = g++ ]; then "$1" -dumpfullversion; else "$1" -dumpversion; fi; }
  cxx_name="$cxx $(version "$cxx")"
  cc_name="$cc $(version "$cc")"

  halt_ir=$(callgrind_ir "$empty" "$decmach" "$programs/halt.txt")
  int_halt_ir=$(DECMACH_JIT=0 callgrind_ir "$empty" "$decmach" "$programs/halt.txt")
  base_halt_ir=$(callgrind_ir "$empty" "$baseline" "$programs/halt.txt")
  # The start-up runs the times below are taken less of.
  declare -A halt_us=()
  while read -r engine us; do halt_us[$engine]=$us; done < <(
    runs=$((runs * 4)) best_times halt "$empty" compiled interpreted baseline native)

  echo
  echo "== $compiler: $cxx_name (the native programs: $cc_name); load average at the start: $(load)"
  echo "host instructions (callgrind, less the Halt run) and decmach's system calls"
  printf '%-22s | %-22s | %-22s | %-15s | %s\n' "" "decmach (compiled)" \
    "interpreted (JIT=0)" "" decmach-baseline
  printf '%-8s %13s | %9s %12s | %9s %12s | %7s %7s | %9s %13s\n' \
    program instructions Ir/instr "Ir/unit" Ir/instr "Ir/unit" reads writes Ir/instr "Ir/unit"
  times=()
  for c in "${cases[@]}"; do
    IFS='|' read -r name unit cg_input timed_input units <<<"$c"
    prog=$programs/$name.txt
    cg_in=$(input_file "$cg_input")
    wall_in=$(input_file "$timed_input")
    cg_steps=$("$steps_tool" "$prog" <"$cg_in")
    wall_steps=$("$steps_tool" "$prog" <"$wall_in")
    ir=$(callgrind_ir "$cg_in" "$decmach" "$prog")
    int_ir=$(DECMACH_JIT=0 callgrind_ir "$cg_in" "$decmach" "$prog")
    base_ir=$(callgrind_ir "$cg_in" "$baseline" "$prog")
    read -r reads writes < <(syscalls "$wall_in" "$decmach" "$prog")

    # Every engine must print the same bytes, and the native program the
    # same as they.
    engines=(compiled interpreted baseline)
    [ -x "$native/native-$name" ] && engines+=(native)
    "$decmach" "$prog" <"$wall_in" >"$work/out-compiled" || true
    DECMACH_JIT=0 "$decmach" "$prog" <"$wall_in" >"$work/out-interpreted" || true
    "$baseline" "$prog" <"$wall_in" >"$work/out-baseline" || true
    [ -x "$native/native-$name" ] && "$native/native-$name" <"$wall_in" >"$work/out-native"
    for engine in "${engines[@]}"; do
      if ! cmp -s "$work/out-compiled" "$work/out-$engine"; then
        echo "$name: the $engine run prints other bytes than decmach's compiled run" >&2
        exit 1
      fi
    done
    rm -f "$work"/out-*

    printf '%-8s %13s | %9s %12s | %9s %12s | %7s %7s | %9s %13s\n' \
      "$name" "$wall_steps" "$(per_instr "$ir" "$halt_ir")" "$(per_unit "$ir" "$halt_ir")" \
      "$(per_instr "$int_ir" "$int_halt_ir")" "$(per_unit "$int_ir" "$int_halt_ir")" \
      "$reads" "$writes" "$(per_instr "$base_ir" "$base_halt_ir")" "$(per_unit "$base_ir" "$base_halt_ir")"

    declare -A us=()
    while read -r engine t; do us[$engine]=$t; done < <(best_times "$name" "$wall_in" "${engines[@]}")
    for engine in "${engines[@]}"; do
      label=$cxx_name
      [ "$engine" = native ] && label=$cc_name
      # net: less the same engine's start-up run; native-x and compiled-x
      # are net over net.
      times+=("$(awk -v name="$name" -v e="$engine" -v l="$label" -v t="${us[$engine]}" \
        -v h="${halt_us[$engine]}" -v s="$wall_steps" \
        -v n="${us[native]:-}" -v nh="${halt_us[native]}" \
        -v c="${us[compiled]}" -v ch="${halt_us[compiled]}" '
        function net(a, b) { d = a - b; return d < 1 ? 1 : d }
        BEGIN {
          nx = n == "" ? "-" : sprintf("%.2f", net(t, h) / net(n, nh))
          ns = e == "native" ? "-" : sprintf("%.3f", net(t, h) * 1000 / s)
          printf "%-8s %-12s %-15s %10.3f %10.3f %9s %9s %10.2f\n",
            name, e, l, t / 1000, net(t, h) / 1000, ns, nx, net(t, h) / net(c, ch)
        }')")
    done
    unset us
  done

  echo
  echo "wall times: best of $runs rounds, each round one run of every engine in turn;"
  echo "whole = the process from start to exit, net = less the same engine's Halt run"
  echo "(the native program's: a C program that does nothing); native-x and compiled-x are net over net"
  time_header
  printf '%s\n' "${times[@]}"
  # Geometric means of native-x: over every program with a native version,
  # and over the four loops that stand for compiled code's own speed.
  printf '%s\n' "${times[@]}" | awk '
    $(NF - 1) != "-" && $2 != "native" {
      all[$2] += log($(NF - 1)); nall[$2]++; names[$2] = names[$2] " " $1
      if ($1 ~ /^(count|sieve|collatz|fib)$/) { four[$2] += log($(NF - 1)); nfour[$2]++ }
    }
    END {
      for (e in all) {
        printf "geomean native-x, %s: %.2f over%s", e, exp(all[e] / nall[e]), names[e]
        if (nfour[e] == 4) printf "; %.2f over count sieve collatz fib", exp(four[e] / nfour[e])
        printf "\n"
      }
    }' | sort

  # Start-up: the one-word Halt program on each engine against a C program
  # that does nothing, with hyperfine in many short rounds; each round times
  # all of them (one hyperfine call with the compiled engine and the
  # baseline, one in DECMACH_JIT=0 for the interpreter), and a ratio is taken
  # within one call: of the medians, and of the fastest runs (which the
  # load of other processes can only slow down). Each figure printed is the
  # median over the rounds.
  json=$work/startup-$compiler.json
  rounds=20
  : >"$work/startup-$compiler.txt"
  figures() { awk -F': ' '/"(median|min)"/ { gsub(/,/, "", $2); printf "%s ", $2 * 1e6 } END { print "" }' "$json"; }
  for _ in $(seq "$rounds"); do
    hyperfine -N --warmup 10 --runs 100 --export-json "$json" \
      "$decmach $programs/halt.txt" "$native/native-nothing" "$baseline $programs/halt.txt" >/dev/null 2>&1
    read -r am amin nm nmin bm bmin < <(figures)
    DECMACH_JIT=0 hyperfine -N --warmup 10 --runs 100 --export-json "$json" \
      "$decmach $programs/halt.txt" "$native/native-nothing" >/dev/null 2>&1
    read -r im imin jm jmin < <(figures)
    echo "$am $amin $nm $nmin $bm $bmin $im $imin $jm $jmin" >>"$work/startup-$compiler.txt"
  done
  echo
  echo "start-up: the Halt program against a C program that does nothing, with hyperfine"
  echo "($rounds rounds of 100 runs of each; a ratio is to the C program timed in the same call;"
  echo "each figure is the median over the rounds)"
  printf '%-8s %-12s %-15s %10s %9s %10s %9s\n' program engine compiler "median us" native-x "fastest us" native-x
  awk -v cxx="$cxx_name" -v cc="$cc_name" '
    function median(v, k,   i, j, t) {
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    { k++
      am[k] = $1; amin[k] = $2; nm[k] = $3; nmin[k] = $4; bm[k] = $5; bmin[k] = $6; im[k] = $7; imin[k] = $8
      ram[k] = $1 / $3; ramin[k] = $2 / $4; rbm[k] = $5 / $3; rbmin[k] = $6 / $4
      rim[k] = $7 / $9; rimin[k] = $8 / $10 }
    function row(p, e, l, m, rm, f, rf) {
      printf "%-8s %-12s %-15s %10.0f %9.2f %10.0f %9.2f\n", p, e, l, m, rm, f, rf
    }
    END {
      row("halt", "compiled", cxx, median(am, k), median(ram, k), median(amin, k), median(ramin, k))
      row("halt", "interpreted", cxx, median(im, k), median(rim, k), median(imin, k), median(rimin, k))
      row("halt", "baseline", cxx, median(bm, k), median(rbm, k), median(bmin, k), median(rbmin, k))
      row("nothing", "native", cc, median(nm, k), 1, median(nmin, k), 1)
    }' "$work/startup-$compiler.txt"
  rm -f "$work/startup-$compiler.txt" "$json"
  echo "load average at the end: $(load)"
done
