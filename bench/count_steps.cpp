// decmach-bench-steps PROGRAM: runs the program like decmach does, with its
// standard input, drops its output and prints the number of emulated
// instructions that the run executed.
#include <unistd.h>

#include <cstdio>

#include "bench/bench_support.h"
#include "machine/console_services.h"
#include "machine/run_loop.h"
#include "streams/fd_streams.h"

int main(int argc, char** argv) {
  using namespace decmach;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM < INPUT\n", argv[0]);
    return 2;
  }
  static MachineState machine;
  if (!bench::loadText(machine, bench::readWholeFile(argv[1]))) {
    std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
    return 2;
  }
  bench::DiscardWriter sink;
  static OutputBuffer output(sink);
  FdReader stdinReader(STDIN_FILENO);
  CharSource input(stdinReader, LineEnds::Raw, &output);
  Console console(input, output);
  bench::StepCounter counter;
  runObserved(machine, console, counter);
  output.flush();
  std::printf("%llu\n", static_cast<unsigned long long>(counter.steps));
  return 0;
}
