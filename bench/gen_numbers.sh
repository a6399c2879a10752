#!/usr/bin/env bash
# Writes COUNT (default 1000000) pseudo-random numbers of about six digits, one
# a line, to standard output; the same numbers on every machine.
set -euo pipefail
awk -v count="${1:-1000000}" 'BEGIN {
  x = 12345
  for (i = 0; i < count; i++) {
    x = (x * 16807) % 2147483647
    printf "%d\n", 100000 + x % 900000
  }
}'
