// The decmach process: takes the program file's name from the first argument
// or from the prompt, loads the program and runs it.
#include <unistd.h>

#include <string>

#include "loader/load_program.h"
#include "machine/console_services.h"
#include "machine/run_program.h"
#include "process/stdout_signals.h"
#include "streams/fd_streams.h"
#include "streams/text_readers.h"

namespace {

// The one machine of the process.
decmach::MachineState machine;

}  // namespace

int main(int, char** argv) {
  using namespace decmach;

  FdWriter stdoutWriter(STDOUT_FILENO);
  // On a terminal every line is shown as soon as it is complete.
  static OutputBuffer output(stdoutWriter, ::isatty(STDOUT_FILENO) == 1);
  deliverOutputOnSignals(output);
  FdReader stdinReader(STDIN_FILENO);
  // Standard input is tied to standard output: whatever was written is on its
  // way before the process waits for input.
  CharSource input(stdinReader, LineEnds::Raw, &output);
  Console console(input, output);

  std::string fileToRead;
  if (argv[0] != nullptr && argv[1] != nullptr) {
    fileToRead = argv[1];
  } else {
    output.write("File to read from:  ");
    fileToRead = readWord(input);
  }

  const LoadResult loaded = loadProgram(machine, fileToRead, output);
  bool failed = loaded != LoadResult::Loaded;
  if (loaded != LoadResult::BadRecord) {
    const RunResult run = runProgram(machine, console);
    failed = failed || run.end != RunEnd::Halted;
  }
  output.flush();
  return failed || output.lost() ? 1 : 0;
}
