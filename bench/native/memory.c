/* Native version of programs/memory.txt. */
#include "common.h"

/* Adds each index from 400 to 799 to its own memory word once per pass, then prints the wrapped
   sum of those words. */
static word memory[900];

int main(void) {
  word passes = read_count();
  do {
    word p = 400;
    do {
      memory[p] = wrap_add(memory[p], p);
      KEEP(p);
      p = wrap_add(p, 1);
    } while (p < 800);
    passes = wrap_sub(passes, 1);
  } while (passes > 0);
  word sum = 0;
  for (word p = 400; p < 800; ++p) sum = wrap_add(sum, memory[p]);
  printf("%d\n", sum);
  return 0;
}
