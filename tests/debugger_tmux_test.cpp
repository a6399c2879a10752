// decmach-tools debug in a real terminal (a tmux pane): the prompt, line
// editing and history, the program asking for its input, and Ctrl-C ending
// a continue that never stops. Skipped where tmux is missing.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "assembler/assembler.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// The output of a shell command.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class TmuxPane {
 public:
  explicit TmuxPane(const std::string& command)
      : tmux_("tmux -L decmach-debug-test-" + std::to_string(::getpid()) + " ") {
    shell(tmux_ + "new-session -d -x 120 -y 40 \"" + command + "\" 2>&1");
  }
  ~TmuxPane() { shell(tmux_ + "kill-server 2>/dev/null"); }

  void keys(const std::string& keys) { shell(tmux_ + "send-keys " + keys); }
  std::string screen() { return shell(tmux_ + "capture-pane -p"); }
  // Waits until the screen shows `text` (`count` times); false after 10 s.
  // (The screen comes without the blanks that end its lines.)
  bool shows(const std::string& text, int count = 1) {
    for (int i = 0; i < 200; ++i) {
      const std::string s = screen();
      int seen = 0;
      for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++seen;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux_;
};

class DebugInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string program(const std::string& name, const std::string& source) {
    const tools::Assembly a = tools::assemble(source);
    EXPECT_TRUE(a.ok());
    return dir_.write(name + ".txt", tools::formatProgramText(a.memory, tools::debugInfoOf(a, name + ".s")));
  }
  std::string debug(const std::string& program) {
    return std::string(DECMACH_TOOLS_BINARY) + " debug " + program;
  }
  TempDir dir_;
};

TEST_F(DebugInATerminal, EditsLinesRecallsThemAndStopsAContinueAtCtrlC) {
#ifdef DECMACH_TESTS_PLAIN_LINES
  GTEST_SKIP() << "this build has no line editing";
#endif
  TmuxPane pane(debug(program("spin", "loop: Jump loop\n")));
  ASSERT_TRUE(pane.shows("(debug)")) << pane.screen();
  pane.keys("stpe BSpace BSpace ep Enter");  // edited before it is sent
  ASSERT_TRUE(pane.shows("step 1 at 000 loop")) << pane.screen();
  pane.keys("Up Enter");  // the history gives the last command back
  ASSERT_TRUE(pane.shows("step 2 at 000 loop")) << pane.screen();
  pane.keys("half C-c");  // drops the line typed so far
  ASSERT_TRUE(pane.shows("(debug)", 4)) << pane.screen();
  pane.keys("c Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pane.keys("C-c");
  ASSERT_TRUE(pane.shows("; interrupted")) << pane.screen();
  pane.keys("back Enter");
  ASSERT_TRUE(pane.shows("; back")) << pane.screen();
  EXPECT_EQ(pane.screen().find("half"), std::string::npos);
}

TEST_F(DebugInATerminal, TheProgramAsksForItsInputAndGetsItAgainAfterGoingBack) {
  TmuxPane pane(debug(program("echo", "ReadChar\nWriteChar\nHalt\n")) + "; sleep 60");
  ASSERT_TRUE(pane.shows("(debug)")) << pane.screen();
  pane.keys("c Enter");
  ASSERT_TRUE(pane.shows("waiting for input")) << pane.screen();
  ASSERT_TRUE(pane.shows("(program input)")) << pane.screen();
  pane.keys("z Enter");
  ASSERT_TRUE(pane.shows("; halted")) << pane.screen();
  pane.keys("'back 3' Enter c Enter");
  ASSERT_TRUE(pane.shows("; halted", 2)) << pane.screen();
  const std::string screen = pane.screen();
  EXPECT_EQ(screen.find("(program input)"), screen.rfind("(program input)"))
      << "the kept input was asked for again\n" << screen;
  pane.keys("q Enter");
}

TEST_F(DebugInATerminal, CtrlCAtTheProgramsInputStopsTheRunBeforeTheRead) {
#ifdef DECMACH_TESTS_PLAIN_LINES
  GTEST_SKIP() << "this build has no line editing";
#endif
  TmuxPane pane(debug(program("echo", "ReadChar\nWriteChar\nHalt\n")) + "; sleep 60");
  ASSERT_TRUE(pane.shows("(debug)")) << pane.screen();
  pane.keys("c Enter");
  ASSERT_TRUE(pane.shows("(program input)")) << pane.screen();
  pane.keys("half C-c");
  ASSERT_TRUE(pane.shows("step 0 at 000 (echo.s:1): ReadChar; acc=0 sp=900; interrupted")) << pane.screen();
  // Back at the debugger's prompt: a command, not the program's input.
  pane.keys("'info registers' Enter");
  ASSERT_TRUE(pane.shows("input 0 bytes read")) << pane.screen();
  pane.keys("c Enter");
  ASSERT_TRUE(pane.shows("(program input)", 2)) << pane.screen();
  pane.keys("C-d");  // the end of the program's input, on a line of its own
  ASSERT_TRUE(pane.shows("\n(the program's input ends here)\n")) << pane.screen();
  ASSERT_TRUE(pane.shows("; halted")) << pane.screen();
  EXPECT_EQ(pane.screen().find("half"), std::string::npos);
  pane.keys("q Enter");
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
