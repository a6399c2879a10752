#!/usr/bin/env bash
# Writes COUNT (default 100000) lines of 50 to 70 printable characters to
# standard output; the same lines on every machine.
set -euo pipefail
awk -v count="${1:-100000}" 'BEGIN {
  chars = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789,.;:!?"
  n = length(chars)
  x = 4242
  for (i = 0; i < count; i++) {
    x = (x * 16807) % 2147483647
    len = 50 + x % 21
    line = ""
    for (j = 0; j < len; j++) {
      x = (x * 16807) % 2147483647
      line = line substr(chars, 1 + x % n, 1)
    }
    print line
  }
}'
