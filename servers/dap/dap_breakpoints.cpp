// The adapter's breakpoints besides those by source line: on labels
// (function breakpoints) and on instructions, with what every breakpoint
// may carry: a condition, a hit condition and a log message.
#include <algorithm>
#include <charconv>

#include "debugger/expression.h"
#include "debugger/location.h"
#include "servers/dap/dap_server.h"
#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

namespace {

// Strips spaces and tabs at both ends. Blank text must return early, because find_first_not_of
// gives npos there and substr would throw on it.
std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// "5" (the 5th time and later), "== 5" or "= 5" (the 5th only), ">= 5",
// "> 5", "% 5" (every 5th).
std::optional<debugger::HitCondition> parseHitCondition(std::string_view text) {
  using Kind = debugger::HitCondition::Kind;
  // The operator is taken off the front first, then what is left must be a number; with no
  // operator the kind stays AtLeast.
  text = trim(text);
  Kind kind = Kind::AtLeast;
  // "> 5" has no kind of its own: it becomes AtLeast with 5 + 1 = 6.
  std::uint64_t add = 0;
  // The two-character operators are tried before '=' and '>'. Otherwise ">= 5" would match '>' and
  // leave "= 5", which is no number.
  if (text.starts_with("==")) kind = Kind::Exactly, text.remove_prefix(2);
  else if (text.starts_with(">=")) text.remove_prefix(2);
  else if (text.starts_with('=')) kind = Kind::Exactly, text.remove_prefix(1);
  else if (text.starts_with('>')) add = 1, text.remove_prefix(1);
  else if (text.starts_with('%')) kind = Kind::Every, text.remove_prefix(1);
  text = trim(text);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The number must use up the text, so "5x" is refused, as are an empty rest and a minus sign,
  // which from_chars does not take for an unsigned type. "% 0" is refused because no count is a
  // multiple of zero to stop at.
  if (ec != std::errc() || end != text.data() + text.size() || (kind == Kind::Every && n == 0)) return std::nullopt;
  return debugger::HitCondition{kind, n + add};
}

}  // namespace

// Parses everything the entry carries before it touches the engine, so a refused entry leaves no
// breakpoint behind: the reply comes back with a message and "verified" still false, as the caller
// set it. On success the new id is added to ids, the list from which the caller deletes its points
// when the next request replaces them.
json DapServer::placeBreakpoint(Word address, const json& entry, std::vector<int>& ids, json reply) {
  std::string error;
  std::optional<debugger::Expression> condition;
  if (const std::string text = stringField(entry, "condition", ""); !text.empty()) {
    condition = debugger::Expression::parse(text, program_->symbols, error);
    if (!condition) {
      reply["message"] = "the condition is not an expression: " + error;
      return reply;
    }
  }
  debugger::HitCondition hit;
  // A blank hit condition counts as none and leaves hit at its default.
  if (const std::string text = stringField(entry, "hitCondition", ""); !trim(text).empty()) {
    const std::optional<debugger::HitCondition> parsed = parseHitCondition(text);
    if (!parsed) {
      reply["message"] = "the hit condition is not N, == N, >= N, > N or % N: " + text;
      return reply;
    }
    hit = *parsed;
  }
  // A log message: text with expressions in braces, each shown by its value.
  std::optional<std::string> log;
  // Each piece is either plain text or a parsed expression. "a={acc}!" gives "a=", then the
  // expression acc, then "!". Parsing here reports a mistake when the breakpoint is set rather
  // than when it is hit.
  std::vector<LogPiece> pieces;
  if (hasField(entry, "logMessage")) {
    const std::string text = stringField(entry, "logMessage");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t open = text.find('{', at);
      if (open == std::string::npos) {
        pieces.push_back({text.substr(at), std::nullopt});
        break;
      }
      const std::size_t close = text.find('}', open);
      if (close == std::string::npos) {
        reply["message"] = "the log message has a '{' without its '}'";
        return reply;
      }
      // The text before a brace may be empty, as between the two expressions of "{acc}{sp}"; such
      // a piece adds nothing to the line.
      pieces.push_back({text.substr(at, open - at), std::nullopt});
      std::optional<debugger::Expression> e =
          debugger::Expression::parse(text.substr(open + 1, close - open - 1), program_->symbols, error);
      if (!e) {
        reply["message"] = "the log message's {" + text.substr(open + 1, close - open - 1) + "}: " + error;
        return reply;
      }
      pieces.push_back({{}, std::move(e)});
      at = close + 1;
    }
    log = text;
  }
  // The engine is given the raw message, while the parsed pieces stay here under the id it
  // returns, where logpoint finds them.
  const int id = engine_->addBreakpoint(address, std::move(condition), hit, log);
  if (log) logMessages_[id] = std::move(pieces);
  ids.push_back(id);
  reply["id"] = id;
  reply["verified"] = true;
  return reply;
}

// Builds one console line from the pieces that placeBreakpoint stored for this id, evaluating the
// expressions against the state passed in. An expression that fails puts its error in parentheses
// in the line, so the rest of the message still appears.
void DapServer::logpoint(const debugger::Breakpoint& b, const debugger::StateView& state) {
  const auto pieces = logMessages_.find(b.id);
  if (pieces == logMessages_.end()) return;
  std::string text;
  for (const LogPiece& piece : pieces->second) {
    if (!piece.expression) {
      text += piece.text;
      continue;
    }
    std::string error;
    const std::optional<Word> value = piece.expression->evaluate(state, error);
    text += value ? std::to_string(*value) : "(" + error + ")";
  }
  output("console", text + "\n");
}

// Tells the kind of a breakpoint by which list holds its id. An id in neither list came from
// setBreakpoints, the remaining caller of placeBreakpoint.
std::string DapServer::stopReasonOf(int breakpoint) const {
  auto among = [breakpoint](const std::vector<int>& ids) {
    return std::find(ids.begin(), ids.end(), breakpoint) != ids.end();
  };
  if (among(functionBreakpoints_)) return "function breakpoint";
  if (among(instructionBreakpoints_)) return "instruction breakpoint";
  return "breakpoint";
}

// A function breakpoint names a label (or label+N, an address): it stops
// before the word there runs.
json DapServer::setFunctionBreakpoints(const json& arguments) {
  if (!program_) throw DapError("no program is launched");
  // The request carries the whole new set, so the earlier points go first; keeping them would stop
  // the program at labels the user has removed.
  for (int id : functionBreakpoints_) engine_->deletePoint(id);
  functionBreakpoints_.clear();
  json result = json::array();
  for (const json& b : arrayField(arguments, "breakpoints")) {
    const std::string name = stringField(b, "name");
    json reply = {{"verified", false}};
    std::string error;
    const std::optional<Word> address = debugger::addressOfLocation(name, program_->symbols, engine_->view(), error);
    if (!address) {
      reply["message"] = error;
      result.push_back(reply);
      continue;
    }
    reply = placeBreakpoint(*address, b, functionBreakpoints_, std::move(reply));
    // The place is added only for a verified point. A refused one goes back with its message
    // alone, still in its turn, since the client matches replies to its entries by position.
    if (reply.value("verified", false)) {
      reply["instructionReference"] = std::to_string(*address);
      if (json source = sourceOf(*address); !source.is_null()) reply["source"] = std::move(source);
      if (const auto at = program_->symbols.positionOf(*address)) reply["line"] = line(at->line);
    }
    result.push_back(reply);
  }
  return {{"breakpoints", result}};
}

// An instruction breakpoint's reference is a word's address, as the frames
// and the disassembly give it; its offset counts bytes, four to a word.
json DapServer::setInstructionBreakpoints(const json& arguments) {
  if (!program_) throw DapError("no program is launched");
  for (int id : instructionBreakpoints_) engine_->deletePoint(id);
  instructionBreakpoints_.clear();
  json result = json::array();
  for (const json& b : arrayField(arguments, "breakpoints")) {
    const std::optional<std::int64_t> word = memoryReference(stringField(b, "instructionReference"));
    const std::int64_t offset = integerField(b, "offset", -kMostFieldInteger, kMostFieldInteger, 0);
    json reply = {{"verified", false}};
    // An unreadable reference becomes -1, so the range check below refuses it together with
    // addresses outside memory. Reference "10" with offset 8 means word 10 + 8 / 4 = 12.
    const std::int64_t address = word ? *word + offset / 4 : -1;
    if (address < 0 || address >= kMemorySize) {
      reply["message"] = "no word of memory there";
      result.push_back(reply);
      continue;
    }
    result.push_back(placeBreakpoint(static_cast<Word>(address), b, instructionBreakpoints_, std::move(reply)));
  }
  return {{"breakpoints", result}};
}

}  // namespace decmach::servers
