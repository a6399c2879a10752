// The debug adapter: the Debug Adapter Protocol over framed messages, on the
// debugger's engine. One program, one thread; stopping, stepping both ways,
// breakpoints by source line (with conditions), the subroutine calls on the
// machine's stack as frames, registers, stack and memory as variables, the
// debugger's expressions, and the program's console as output events and
// input from the launch configuration or the debug console.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/command_table.h"
#include "debugger/engine.h"
#include "servers/dap/program_launch.h"
#include "servers/jsonrpc/message_stream.h"

namespace decmach::servers {

// A request that fails: its response says so with this message.
class DapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A memory reference (a word's address, decimal or 0x hex), or nothing.
std::optional<std::int64_t> memoryReference(std::string_view text);

class DapServer : public FrameHandler, private debugger::OutputEcho, private debugger::BreakpointLog {
 public:
  // Forward runs go in slices of this many steps, with a look at the input
  // between them (a pause request, input typed for the program).
  static constexpr std::uint64_t kSlice = 20'000;
  // The source reference of the words of a program text that has no line table.
  static constexpr int kWordsReference = 1;

  explicit DapServer(ByteWriter& output);
  ~DapServer() override;

  void onFrame(const Frame& frame) override;
  void onInputClosed(bool truncated) override;
  bool done() const override { return done_; }
  bool busy() const override { return phase_ == Phase::Running || phase_ == Phase::Pausing; }
  void work() override;

 private:
  // Where the program's run is, between requests.
  enum class Phase {
    Stopped,          // at a stop the client was told of
    Running,          // a motion is under way: work() resumes it slice by slice
    WaitingForInput,  // the motion waits for input typed into the debug console
    Pausing,          // a pause was asked for: the next slice stops
    StoppedAtEnd,     // the program's end was shown as a stop
    Terminated,       // the client was told the session is over
  };

  using RequestHandler = json (DapServer::*)(const json& arguments);
  void handleRequest(const json& request);
  void send(json message);  // numbers it
  void respond(const json& request, bool success, json body, const std::string& message = {});
  void event(const std::string& name, json body = json::object());
  void output(const std::string& category, const std::string& text);
  void programOutput(std::string_view bytes) override;

  // The requests; each returns the response's body or throws DapError.
  json initialize(const json& arguments);
  json launch(const json& arguments);
  json setBreakpoints(const json& arguments);
  json setExceptionBreakpoints(const json& arguments);
  json configurationDone(const json& arguments);
  json threads(const json& arguments);
  json sourceRequest(const json& arguments);
  json stackTrace(const json& arguments);
  json scopes(const json& arguments);
  json variables(const json& arguments);
  json evaluate(const json& arguments);
  json setVariable(const json& arguments);
  json dataBreakpointInfo(const json& arguments);
  json setDataBreakpoints(const json& arguments);
  json continueRequest(const json& arguments);
  json next(const json& arguments);
  json stepIn(const json& arguments);
  json stepOut(const json& arguments);
  json stepBack(const json& arguments);
  json reverseContinue(const json& arguments);
  json pause(const json& arguments);
  // The breakpoints by label and by instruction (dap_breakpoints.cpp).
  json setFunctionBreakpoints(const json& arguments);
  json setInstructionBreakpoints(const json& arguments);
  // Memory as bytes, and its words as instructions (dap_memory.cpp).
  json readMemory(const json& arguments);
  json writeMemory(const json& arguments);
  json disassemble(const json& arguments);
  // The debugger's questions in the debug console, its completions, and
  // going to where a line last ran (dap_questions.cpp).
  json evaluateQuestion(debugger::CommandId id, std::string_view rest);
  json completions(const json& arguments);
  json gotoTargets(const json& arguments);
  json gotoRequest(const json& arguments);
  json restart(const json& arguments);
  json disconnect(const json& arguments);

  debugger::Engine& engine();
  void requireStopped(const char* what) const;
  void startRun(debugger::Motion motion);
  void finishRun(const debugger::Stop& stop);
  void reportStop(const debugger::Stop& stop, const std::string& reasonForStep);
  void stopped(const std::string& reason, const std::string& description = {}, json hitIds = nullptr);
  void ended();
  json evaluateInput(const std::string& text);
  // A breakpoint at `address` as a request's entry asks for it (condition,
  // hitCondition, logMessage): its reply, verified or with the reason not.
  json placeBreakpoint(Word address, const json& entry, std::vector<int>& ids, json reply);
  void logpoint(const debugger::Breakpoint& b, const debugger::StateView& state) override;
  std::string stopReasonOf(int breakpoint) const;

  // Views of the state (dap_views.cpp).
  json sourceOf(Word address) const;
  json stackFrames() const;
  json registerVariables() const;
  json stackVariables() const;
  json memoryBlocks() const;
  json memoryVariables(Word first, Word count) const;
  json labelVariables() const;
  // A word's value; with the instruction it is when it is code.
  std::string wordText(Word value, bool code = false) const;
  bool holdsCode(Word address) const;
  // A word of memory, by the kind of statement that placed it.
  std::string memoryWordText(Word address, Word value) const;
  std::string addressText(Word address) const;
  std::size_t line(std::size_t oneBased) const { return linesStartAt1_ ? oneBased : oneBased - 1; }

  MessageWriter out_;
  int seq_ = 1;
  bool linesStartAt1_ = true;
  bool done_ = false;
  bool inRequest_ = false;
  std::vector<json> deferred_;  // events that follow the response being made

  std::optional<LaunchedProgram> program_;
  std::unique_ptr<debugger::Engine> engine_;
  bool configured_ = false;
  bool stopOnEntry_ = false;
  bool consoleInput_ = false;  // the program's input is typed into the debug console
  Phase phase_ = Phase::Stopped;
  bool running() const { return phase_ == Phase::Running || phase_ == Phase::WaitingForInput || phase_ == Phase::Pausing; }
  bool waitReported_ = false;   // the console was told that the program waits
  std::uint64_t echoAt_ = 0;  // where the output that the engine echoes now lies
  std::uint64_t shown_ = 0;   // how much of the output the client has seen
  std::map<std::string, std::vector<int>> breakpointsByFile_;  // the notes' file name -> engine ids
  std::vector<int> watchpoints_;  // the engine's ids of the data breakpoints
  std::vector<int> functionBreakpoints_;
  std::vector<int> instructionBreakpoints_;
  // A logpoint's message: text, and expressions in braces to show the value of.
  struct LogPiece {
    std::string text;
    std::optional<debugger::Expression> expression;
  };
  std::map<int, std::vector<LogPiece>> logMessages_;
};

}  // namespace decmach::servers
