#!/usr/bin/env bash
# Builds the benchmarks (bench/): the in-process loop benchmark, which needs
# Google Benchmark, the step counter, the native versions and the baseline.
# Running them is bench/run.sh's job, not CI's.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -e /usr/include/benchmark/benchmark.h ]; then
  apt-get update -qq
  apt-get install -y -qq libbenchmark-dev
fi
# The g++ Release tree of the other builds' step, which has built them
# already when Google Benchmark was there; made here when absent.
cmake --preset gcc-release -DDECMACH_REQUIRE_BENCHMARK=ON >/dev/null
cmake --build build-gcc-release --target decmach decmach-core-bench decmach-debugger-bench decmach-analysis-bench decmach-lsp-bench decmach-bench-steps \
  native-count native-memory native-calls native-muldiv native-sieve native-collatz native-fib native-nothing \
  decmach-baseline
