// Going back one step by running the program again from its start to the step
// before: the run is a function of the image and the input bytes, and every
// read that ran found its bytes already sent, so the replay takes the same
// path and writes the same output.
#include "web/core/playground.h"

namespace decmach::web {

bool Playground::back() {
  if (steps() == 0) return false;
  const std::uint64_t target = steps() - 1;
  restart();
  if (target > 0) runSteps(target, false);
  return true;
}

}  // namespace decmach::web
