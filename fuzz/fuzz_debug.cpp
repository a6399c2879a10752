// Fuzz target: the debugger's command line. The input is command lines, one
// a line, for a session on a small program with labels, a subroutine, a
// read loop and an endless loop; the first byte says whether the program's
// input is given up front (odd) or asked for among the commands (even).
// Every command, expression and location is read and answered as from a
// pipe; the session must end with status 0 or 1. A run has a step limit of
// 20000 here (the session's own 10 million would make each run slow), so a
// line that changes it is left out, and at most 200 lines are read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/assembler.h"
#include "debugger/engine.h"
#include "debugger/program_symbols.h"
#include "debugger/terminal/debug_session.h"
#include "debugger/terminal/line_input.h"

namespace {

using namespace decmach;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kSource = R"(main:   Call ReadNumber
        Store n
        Call twice
        Call PrintNumber
        Load n
        JumpIfZero spin
        JumpIfNegative stop
        Jump main
stop:   Halt
twice:  Push
        Add n
        Pop
        Return
spin:   Jump spin
n:      word 0
)";

// The commands from memory, as a pipe would give them.
class Lines : public debugger::LineInput {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  std::optional<std::string> readLine(std::string_view, bool) override {
    if (text_.empty() || ++count_ > 200) return std::nullopt;
    const std::size_t end = text_.find('\n');
    std::string line(text_.substr(0, end));
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    // The step limit stays the target's.
    if (line.find("steps") != std::string::npos) line = "set steps = 20000";
    return line;
  }
  bool interactive() const override { return false; }

 private:
  std::string_view text_;
  int count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool inputGiven = (data[0] & 1) != 0;
  const std::string commands =
      "set steps = 20000\n" + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);

  const tools::Assembly assembly = tools::assemble(kSource);
  check(assembly.ok());
  MachineState loaded;
  loaded.memory = assembly.memory;
  const debugger::ProgramSymbols symbols(tools::debugInfoOf(assembly, "fuzz.s"));
  debugger::Engine engine(loaded);
  if (inputGiven) {
    engine.input().append("5\n7\n0\n");
    engine.input().close();
  }
  Lines lines(commands);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  check(out >= 0);
  debugger::SessionSetup setup{engine, symbols, lines, out, !inputGiven, nullptr, ""};
  const int status = debugger::runDebugSession(setup);
  ::close(out);
  check(status == 0 || status == 1);
  return 0;
}
