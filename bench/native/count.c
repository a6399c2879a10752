/* Native version of programs/count.txt. */
#include "common.h"

/* Adds 1000 + 999 + ... + 1 = 500500 to a wrapping sum in each outer round, at least once. */
int main(void) {
  word outer = read_count();
  word sum = 0;
  do {
    word inner = 1000;
    do {
      sum = wrap_add(sum, inner);
      KEEP(sum);
      inner = wrap_sub(inner, 1);
    } while (inner > 0);
    outer = wrap_sub(outer, 1);
  } while (outer > 0);
  printf("%d\n", sum);
  return 0;
}
