/* Native version of programs/fib.txt. */
#include "common.h"

/* After k rounds a holds Fibonacci number k, counting from 0, so a pass adds number 1000 modulo
   2^32. */
int main(void) {
  word passes = read_count();
  word total = 0;
  do {
    word a = 0, b = 1;
    word k = 1000;
    do {
      word t = wrap_add(a, b);
      KEEP(t);
      a = b;
      b = t;
      k = wrap_sub(k, 1);
    } while (k > 0);
    total = wrap_add(total, a);
    passes = wrap_sub(passes, 1);
  } while (passes > 0);
  printf("%d\n", total);
  return 0;
}
