/* Native version of programs/sieve.txt. */
#include "common.h"

static word memory[900];

int main(void) {
  word passes = read_count();
  word count = 0;
  do {
    for (word p = 300; p < 800; ++p) {
      KEEP(p);
      memory[p] = 0;
    }
    /* Cell a stands for the number i = a - 300, so cells 302 to 799 cover 2 to 499; marking starts
       at twice i. */
    word i = 2;
    for (word a = 302; a < 800; ++a, ++i) {
      KEEP(a);
      if (memory[a] > 0) continue;
      count = wrap_add(count, 1);
      for (word j = a + i; j < 800; j += i) {
        KEEP(j);
        memory[j] = 1;
      }
    }
    passes = wrap_sub(passes, 1);
  } while (passes > 0);
  printf("%d\n", count);
  return 0;
}
