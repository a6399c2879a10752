/* Shared by the native versions of the compute programs: the machine's
   wrapping word arithmetic, and a barrier that keeps the compiler from
   folding a loop into a closed form, so that the native code does the same
   work step by step as the emulated program. */
#ifndef DECMACH_BENCH_NATIVE_COMMON_H
#define DECMACH_BENCH_NATIVE_COMMON_H

#include <stdint.h>
#include <stdio.h>

typedef int32_t word;

static inline word wrap_add(word a, word b) { return (word)((uint32_t)a + (uint32_t)b); }
static inline word wrap_sub(word a, word b) { return (word)((uint32_t)a - (uint32_t)b); }
static inline word wrap_mul(word a, word b) { return (word)((uint32_t)a * (uint32_t)b); }

#define KEEP(x) __asm__ volatile("" : "+r"(x))

static inline word read_count(void) {
  long n = 0;
  if (scanf("%ld", &n) != 1) n = 0;
  return (word)n;
}

#endif
