#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, all at
# once. Each run starts by replaying the committed corpus, so earlier findings
# are checked again. Any crash, leak, timeout or sanitizer report fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${DECMACH_FUZZ_SECONDS:-60}
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDECMACH_FUZZ=ON -DDECMACH_TESTS=OFF -DDECMACH_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_loader fuzz_machine fuzz_compiled fuzz_char_source fuzz_asm fuzz_trace fuzz_lsp \
  fuzz_lsp_requests fuzz_debug fuzz_dap fuzz_settings

# The fuzzers add what they learn to scratch copies, never to the tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The targets of messages and command lines take inputs as long as their
# seeds that nest 20 000 to 50 000 deep.
targets="loader machine compiled char_source asm trace lsp lsp_requests debug dap settings"
declare -A maxLen=([loader]=4096 [machine]=8192 [compiled]=8192 [char_source]=4096 [asm]=4096 [trace]=8192 [lsp]=4096
  [lsp_requests]=131072 [debug]=65536 [dap]=131072 [settings]=4096)
declare -A pids=()
for target in $targets; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  # The compiled engine's target reads the machine target's inputs.
  seeds=$target
  [ "$target" = compiled ] && seeds=machine
  cp fuzz/corpus/"$seeds"/* "$work/$target/corpus/"
  if [ "$target" = loader ]; then
    # Program files of the examples, taken whole (their first byte picks the
    # chunk size).
    for program in examples/*/program.txt; do
      [ -e "$program" ] || continue
      cp "$program" "$work/$target/corpus/example-$(basename "$(dirname "$program")")"
    done
  fi
  if [ "$target" = asm ]; then
    # The examples' sources.
    for source in examples/*/program.s; do
      [ -e "$source" ] || continue
      cp "$source" "$work/$target/corpus/example-$(basename "$(dirname "$source")")"
    done
  fi
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len="${maxLen[$target]}" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" \
    >"$work/$target/log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in $targets; do
  if wait "${pids[$target]}"; then
    echo "fuzz_$target: no findings ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target/log" || true))"
  else
    failed=1
    echo "fuzz_$target: FINDING"
    tail -n 60 "$work/$target/log"
    for finding in "$work/$target/findings"/*; do
      [ -e "$finding" ] && { echo "-- $finding"; od -c "$finding" | head -n 20; }
    done
  fi
done
exit "$failed"
