// The playground's time travel: going to any step of the recorded run, the
// step that wrote a byte of the output, why a value is what it is, and
// where the run wrote and read the console, over the debugger's engine.
#include <algorithm>

#include "debugger/question_text.h"
#include "web/core/playground.h"

namespace decmach::web {

void Playground::gotoStep(std::uint64_t step) {
  cancelMotion();
  engine_->move({debugger::MotionKind::Goto, step});
  // A run from here goes on past a breakpoint it stands on.
  if (engine_->ended()) last_ = engine_->halted() ? Stop::Halted : Stop::Faulted;
  else last_ = breakpoints_.count(state().pc) != 0 ? Stop::StoppedByObserver : Stop::BudgetUsed;
}

std::string Playground::why(const debugger::Place& place, int depth, const debugger::ProgramSymbols& symbols) {
  return debugger::originText(engine_->origin(place, depth), symbols);
}

std::vector<std::uint64_t> Playground::consoleMarks(bool output, std::size_t most) {
  std::vector<std::uint64_t> marks;
  const std::uint64_t here = steps();
  const Stop last = last_;
  // The bytes of the whole recorded run, as its furthest state has them.
  engine_->move({debugger::MotionKind::Goto, engine_->furthestStep()});
  const std::uint64_t bytes = output ? engine_->outputLength() : engine_->inputPosition();
  engine_->move({debugger::MotionKind::Goto, here});
  last_ = last;
  const std::uint64_t count = std::min<std::uint64_t>(bytes, most);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t byte = count == bytes ? i + 1 : 1 + i * (bytes - 1) / std::max<std::uint64_t>(count - 1, 1);
    const std::optional<std::uint64_t> step =
        output ? engine_->stepWritingOutput(byte) : engine_->stepReadingInput(byte);
    if (step && (marks.empty() || marks.back() != *step)) marks.push_back(*step);
  }
  return marks;
}

}  // namespace decmach::web
