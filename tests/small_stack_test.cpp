// Every program of ours on a small stack: no large buffer or table lives
// on the stack, so 64 KiB (threads get the same) is enough for any command.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Runs the programs under a 64 KiB stack limit and checks that no signal ended them, since
// overflowing the stack kills a process with SIGSEGV. The limit is set in the child before its
// exec, so the test itself keeps its own stack.
ProcessResult onSmallStack(const std::vector<std::string>& argv, const std::string& input = "") {
  ProcessOptions options = withInput(input);
  options.limits = {{RLIMIT_STACK, 64 * 1024}};
  return runProcess(argv, options);
}

TEST(SmallStack, DecmachRunsAnExample) {
  const std::string dir = sourceDir() + "/examples/sum/";
  const ProcessResult r = onSmallStack({decmachBinary(), dir + "program.txt"}, readFile(dir + "input"));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, readFile(dir + "expected"));
}

#ifdef DECMACH_TOOLS_BINARY
TEST(SmallStack, EveryToolCommand) {
  TempDir out;
  const std::string dir = sourceDir() + "/examples/sum/";
  const std::string input = readFile(dir + "input");
  const struct {
    std::vector<std::string> args;
    std::string input;
  } commands[] = {
      {{"asm", dir + "program.s", "-o", out.path() + "/p.txt", "--listing", out.path() + "/p.lst"}, ""},
      {{"list", dir + "program.txt"}, ""},
      {{"trace", dir + "program.txt", "--break", "done"}, input},
      {{"test", sourceDir() + "/examples"}, ""},
      {{"lsp"}, ""},
  };
  // An empty input is closed at once, so a command that reads standard input, such as lsp, meets
  // its end and can finish.
  for (const auto& c : commands) {
    std::vector<std::string> argv{DECMACH_TOOLS_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = onSmallStack(argv, c.input);
    EXPECT_EQ(r.signal, 0) << c.args[0] << ": " << r.err;
    // Any exit status passes, since only running out of stack matters here; the status is filled
    // in only when the process exits by itself.
    EXPECT_NE(r.status, -1) << c.args[0];
  }
}
#endif

}  // namespace
}  // namespace decmach::testing
