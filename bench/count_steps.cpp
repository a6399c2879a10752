// decmach-bench-steps PROGRAM: runs the program like decmach does, with its
// standard input, drops its output and prints the number of emulated
// instructions that the run executed (the faulting fetch included).
#include <unistd.h>

#include <cstdio>

#include "session/session.h"

int main(int argc, char** argv) {
  using namespace decmach;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM < INPUT\n", argv[0]);
    return 2;
  }
  static Session session(SessionInput::descriptor(STDIN_FILENO), SessionOutput::discard());
  if (session.loadFile(argv[1]) != LoadResult::Loaded) {
    std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
    return 2;
  }
  session.run(Session::kNoBudget);  // a run with a budget counts its steps
  std::printf("%llu\n", static_cast<unsigned long long>(session.steps()));
  return 0;
}
