// The debugger's questions in the debug console (why, last, history, goto:
// the terminal debugger's commands, from the same table and with the same
// answers), completing what is typed there, and going to the latest time a
// line ran.
#include <filesystem>

#include "debugger/question_text.h"
#include "servers/dap/dap_server.h"
#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

json DapServer::evaluateQuestion(debugger::CommandId id, std::string_view rest) {
  requireStopped("ask");
  const debugger::QuestionAnswer answer = debugger::askQuestion(id, rest, *engine_, program_->symbols);
  if (!answer.error.empty()) throw DapError(answer.error);
  std::string text = answer.text;
  if (answer.moved) {
    text.insert(0, "step " + std::to_string(engine_->step()) + " at " + addressText(engine_->state().pc) + ": " +
                       answer.note + "\n");
    phase_ = engine_->ended() ? Phase::StoppedAtEnd : Phase::Stopped;
    stopped("goto", answer.note);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return {{"result", text}, {"variablesReference", 0}};
}

// The word before the cursor, completed as a question's name (first on
// the line), a register or a label.
json DapServer::completions(const json& arguments) {
  if (!program_) throw DapError("no program is launched");
  const std::string text = stringField(arguments, "text");
  const std::int64_t column = integerField(arguments, "column", 0, kMostFieldInteger);
  const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, column - 1)));
  std::size_t start = end;
  while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '[' && text[start - 1] != '(') --start;
  const std::string word = text.substr(start, end - start);
  const bool first = text.find_first_not_of(' ') >= start;
  json targets = json::array();
  auto offer = [&](const std::string& label, const char* type) {
    if (label.starts_with(word)) targets.push_back({{"label", label}, {"type", type}});
  };
  if (first)
    for (const debugger::CommandSpec& c : debugger::commandSpecs())
      if (debugger::isQuestion(c.id)) offer(std::string(c.name), "keyword");
  for (const char* reg : {"acc", "pc", "sp"}) offer(reg, "property");
  for (const tools::Symbol& s : program_->notes.symbols) offer(s.name, "variable");
  return {{"targets", targets}};
}

// One target a line: the latest step before now that ran its first word.
json DapServer::gotoTargets(const json& arguments) {
  requireStopped("go back");
  const json& source = objectField(arguments, "source");
  const std::int64_t requested = integerField(arguments, "line", 0, kMostFieldInteger);
  const std::size_t oneBased = static_cast<std::size_t>(std::max<std::int64_t>(1, requested + (linesStartAt1_ ? 0 : 1)));
  std::optional<Word> address;
  if (!program_->notes.hasLines()) {
    if (oneBased <= static_cast<std::size_t>(kMemorySize)) address = static_cast<Word>(oneBased - 1);
  } else if (const auto found = program_->fileByPath.find(absolutePath(stringField(source, "path", "")));
             found != program_->fileByPath.end()) {
    address = addressOfLine(program_->notes, found->second, oneBased);
  }
  json targets = json::array();
  if (address) {
    if (const std::optional<std::uint64_t> step = engine_->lastStepAt(*address))
      targets.push_back({{"id", *address + 1},
                         {"label", "step " + std::to_string(*step) + ", the latest time it ran"},
                         {"line", requested}});
  }
  return {{"targets", targets}};
}

json DapServer::gotoRequest(const json& arguments) {
  requireStopped("go back");
  const std::int64_t target = integerField(arguments, "targetId", 1, kMemorySize);
  const std::optional<std::uint64_t> step = engine_->lastStepAt(static_cast<Word>(target - 1));
  if (!step) throw DapError("that line has not run before this step");
  engine_->move({debugger::MotionKind::Goto, *step});
  phase_ = Phase::Stopped;
  stopped("goto");
  return nullptr;
}

}  // namespace decmach::servers
