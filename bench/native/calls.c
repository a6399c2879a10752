/* Native version of programs/calls.txt. */
#include "common.h"

__attribute__((noinline)) static word f(word n) {
  if (n == 0) return 0;
  word rest = f(wrap_sub(n, 1));
  /* Keeps the compiler from seeing through the recursion and summing directly. */
  KEEP(rest);
  return wrap_add(n, rest);
}

int main(void) {
  word reps = read_count();
  word total = 0;
  do {
    word depth = 250;
    KEEP(depth);
    /* Each round adds 250 + 249 + ... + 1 = 31375. */
    total = wrap_add(total, f(depth));
    reps = wrap_sub(reps, 1);
  } while (reps > 0);
  printf("%d\n", total);
  return 0;
}
