/* Native version of programs/muldiv.txt. */
#include "common.h"

/* Steps a wrapping multiply-and-add sequence, at least once, and sums the remainders by 1000, each
   made with a division and a multiplication. */
int main(void) {
  word count = read_count();
  word x = 12345;
  word sum = 0;
  do {
    x = wrap_add(wrap_mul(x, 1103515245), 12345);
    word thousand = 1000;
    KEEP(thousand);
    sum = wrap_add(sum, wrap_sub(x, wrap_mul(x / thousand, thousand)));
    count = wrap_sub(count, 1);
  } while (count > 0);
  printf("%d\n", sum);
  return 0;
}
