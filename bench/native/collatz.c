/* Native version of programs/collatz.txt. */
#include "common.h"

/* An input of 3 prints 8: 7 steps from 3, 1 from 2 and none from 1. */
int main(void) {
  word n = read_count();
  word steps = 0;
  do {
    word x = n;
    while (x > 1) {
      KEEP(x);
      if ((x / 2) * 2 - x == 0) x = x / 2;
      else x = wrap_add(wrap_mul(x, 3), 1);
      steps = wrap_add(steps, 1);
    }
    n = wrap_sub(n, 1);
  } while (n > 0);
  printf("%d\n", steps);
  return 0;
}
