#!/usr/bin/env bash
# Grading a class: N generated submissions (default 500) of the sum example
# against 20 shared tests, with decmach-tools test. The submissions are the
# example rewritten (labels renamed, instructions spread out, comments), one
# in ten with a slip in it; a third are sources, a third program texts and a
# third folders holding both. The tests' expected files are recorded from
# the example with --record. Prints the test runs per second with all cores
# and with one, and the peak memory of a class of N and one of N/5 (memory
# must not grow with the number of submissions). Then, in turn for ROUNDS
# rounds (default 9), one job and JOBS jobs (default 6): with PIN set (a
# core list, e.g. PIN=8-13 for six cores another run leaves free) the JOBS
# run is pinned to those cores (JOBS is then their number) and the one-job
# run to the first of them; it prints the median times, the median of the
# rounds' ratios, the ratio of the fastest runs (what other work on those
# cores took least from) and the load average before and after.
#
# usage: bench/grade_class.sh [TOOLS] [N]   (TOOLS: default build/decmach-tools)
# The class goes to build-bench/class (BENCH_DIR to change it).
set -euo pipefail
export LC_NUMERIC=C  # a point in $EPOCHREALTIME, as bc reads it
root=$(cd "$(dirname "$0")/.." && pwd)
tools=${1:-$root/build/decmach-tools}
count=${2:-500}
work=${BENCH_DIR:-$root/build-bench}/class
[ -x "$tools" ] || { echo "no $tools: build first" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }

rm -rf "$work"
mkdir -p "$work/tests" "$work/subs"
cp "$root/examples/sum/program.s" "$work/reference.s"

# 20 tests of 1 to 60 numbers each, recorded from the reference.
RANDOM=7
for t in $(seq -w 1 20); do
  n=$(( (RANDOM % 60) + 1 ))
  for _ in $(seq "$n"); do echo $(( RANDOM - 16384 )); done >"$work/tests/t$t.in"
done
echo "steps = 100000" >"$work/tests/settings"
"$tools" test --record --program "$work/reference.s" "$work/tests" >/dev/null

# A submission: the example with its labels renamed and i NoOps before it;
# every tenth subtracts where it should add.
make_source() {
  local i=$1
  sed -e "s/\bloop\b/loop$i/g; s/\bdone\b/done$i/g; s/\btotal\b/total$i/g; s/^;.*/; student $i/" \
      "$root/examples/sum/program.s" >"$2"
  if (( i % 10 == 9 )); then sed -i "s/Add number/Subtract number/" "$2"; fi
  if (( i % 4 == 1 )); then sed -i "1i\\        NoOp\\n        NoOp" "$2"; fi
}
for i in $(seq 0 $((count - 1))); do
  name=$(printf 's%04d' "$i")
  case $((i % 3)) in
    0) make_source "$i" "$work/subs/$name.s" ;;
    1) make_source "$i" "$work/$name.s"; "$tools" asm "$work/$name.s" -o "$work/subs/$name.txt"; rm "$work/$name.s" ;;
    2) mkdir "$work/subs/$name"; make_source "$i" "$work/subs/$name/program.s"
       "$tools" asm "$work/subs/$name/program.s" -o "$work/subs/$name/program.txt" ;;
  esac
done
# A smaller class of the first fifth, for the memory comparison.
mkdir -p "$work/subs-small"
entries=("$work"/subs/*)
cp -r "${entries[@]:0:$((count / 5))}" "$work/subs-small/"

runs=$((count * 20))
# Best of 3: wall seconds of a run; peak memory in KiB on the side.
measure() {
  local best="" kb=0
  for _ in 1 2 3; do
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$tools" test "$@" >"$work/report" || true
    end=$EPOCHREALTIME
    local s; s=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$s < $best" | bc -l) )); then best=$s; fi
    kb=$(tail -n 1 "$work/time")
  done
  echo "$best $kb"
}
cores=$(nproc)
read -r all_s all_kb < <(measure --submissions "$work/subs" "$work/tests")
grep -q "failed in $count submissions" "$work/report" || { echo "unexpected report:" >&2; tail -3 "$work/report" >&2; exit 1; }
tail -n 1 "$work/report"
read -r one_s one_kb < <(measure --jobs 1 --submissions "$work/subs" "$work/tests")
read -r small_s small_kb < <(measure --submissions "$work/subs-small" "$work/tests")
printf 'class of %d submissions x 20 tests = %d runs\n' "$count" "$runs"
printf '  all %d cores: %.3f s, %.0f runs/s, %.0f runs/s per core, peak %d KiB\n' \
  "$cores" "$all_s" "$(echo "$runs / $all_s" | bc -l)" "$(echo "$runs / $all_s / $cores" | bc -l)" "$all_kb"
printf '  one job:      %.3f s, %.0f runs/s, peak %d KiB\n' "$one_s" "$(echo "$runs / $one_s" | bc -l)" "$one_kb"
printf '  %d submissions, all cores: %.3f s, peak %d KiB\n' "$((count / 5))" "$small_s" "$small_kb"

# N jobs against one, in turn, so that both see the same load.
pin=${PIN:-}
rounds=${ROUNDS:-9}
jobs=${JOBS:-6}
one=() many=()
if [ -n "$pin" ]; then
  jobs=$(taskset -c "$pin" nproc)
  first=${pin%%[-,]*}
  one=(taskset -c "$first") many=(taskset -c "$pin")
fi
# Wall seconds of one run (the shell's own clock: no process started to read it).
wall() {
  local start end
  start=$EPOCHREALTIME
  "$@" >"$work/report" || true
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load_before=$(cut -d' ' -f1 /proc/loadavg)
ones=() manys=() ratios=()
for _ in $(seq "$rounds"); do
  a=$(wall "${one[@]}" "$tools" test --jobs 1 --submissions "$work/subs" "$work/tests")
  b=$(wall "${many[@]}" "$tools" test --jobs "$jobs" --submissions "$work/subs" "$work/tests")
  ones+=("$a") manys+=("$b") ratios+=("$(echo "$a / $b" | bc -l)")
done
load_after=$(cut -d' ' -f1 /proc/loadavg)
where_many=${pin:+ on cores $pin} where_one=${pin:+ on core ${first:-}}
printf '%d jobs%s against one job%s, %d rounds in turn (load average %s before, %s after):\n' \
  "$jobs" "$where_many" "$where_one" "$rounds" "$load_before" "$load_after"
printf '  one job: median %.3f s (%.3f to %.3f)\n' "$(median "${ones[@]}")" \
  "$(printf '%s\n' "${ones[@]}" | sort -g | head -1)" "$(printf '%s\n' "${ones[@]}" | sort -g | tail -1)"
printf '  %d jobs:  median %.3f s (%.3f to %.3f)\n' "$jobs" "$(median "${manys[@]}")" \
  "$(printf '%s\n' "${manys[@]}" | sort -g | head -1)" "$(printf '%s\n' "${manys[@]}" | sort -g | tail -1)"
printf '  one job / %d jobs: median %.2f (%.2f to %.2f over the rounds); fastest / fastest %.2f\n' "$jobs" \
  "$(median "${ratios[@]}")" "$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)" \
  "$(echo "$(printf '%s\n' "${ones[@]}" | sort -g | head -1) / $(printf '%s\n' "${manys[@]}" | sort -g | head -1)" | bc -l)"
