// The decmach process: takes the program file's name from the first argument
// or from the prompt, loads the program and runs it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "loader/source_hint.h"
#include "process/standard_descriptors.h"
#include "process/stdout_signals.h"
#include "session/session.h"
#include "streams/fd_streams.h"

namespace {

constexpr std::string_view kUsage =
    "usage: decmach PROGRAM.txt\n"
    "       decmach              (asks for the program file's name)\n"
    "Loads a program text into the machine's memory and runs it from address 0.\n"
    "decmach has no options. To assemble, list, trace and test programs, see\n"
    "'decmach-tools --help'; the manual is 'man decmach'.\n";

// `decmach --help` and `decmach --version` answer only when no file of that
// name exists: a program file may have any name. Returns true when it
// answered.
bool answeredAsOption(const char* argument, int& status) {
  const bool help = std::strcmp(argument, "--help") == 0;
  if (!help && std::strcmp(argument, "--version") != 0) return false;
  struct stat info {};
  if (::lstat(argument, &info) == 0) return false;
  const std::string text = help ? std::string(kUsage) : "decmach " DECMACH_VERSION "\n";
  status = decmach::FdWriter(STDOUT_FILENO).write(text.data(), text.size()) ? 0 : 1;
  return true;
}

// After a bad record: a hint on standard error when the file is assembler
// source (standard output and the status stay as they are).
void suggestAssembling(const std::string& name) {
  const std::string hint = decmach::assembleFirstHint("decmach", name);
  if (!hint.empty()) decmach::FdWriter(STDERR_FILENO).write(hint.data(), hint.size());
}

}  // namespace

int main(int, char** argv) {
  using namespace decmach;
  occupyStandardDescriptors();
  const char* argument = argv[0] != nullptr ? argv[1] : nullptr;
  if (int status = 0; argument != nullptr && answeredAsOption(argument, status)) return status;

  // Static: the signal handler and the end of the process may still reach
  // its output.
  static Session session(SessionInput::descriptor(STDIN_FILENO),
                         SessionOutput::descriptor(STDOUT_FILENO));
  deliverOutputOnSignals(session.output());
  if (session.startUp(argument) == LoadResult::BadRecord) suggestAssembling(session.fileName());
  session.run();
  return session.exitStatus();
}
