/*
 * Reads the arguments of goto, last, history and why, puts the question to the engine and words
 * the answer as text. askQuestion picks the command; placeArgument turns a name into a place, and
 * placeAndCount first splits off a trailing number. goto and last check what was asked before they
 * call engine.move, so a refused command leaves the engine where it was. history and why make no
 * move and fill in the text instead. A refusal travels back in the answer's error string, and the
 * caller decides how to show it.
 */
#include "debugger/question_text.h"

#include <charconv>

#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "debugger/location.h"
#include "program/word_kinds.h"

namespace decmach::debugger {

namespace {

// The second search cannot fail: once a character other than a blank is found from the front, one
// exists from the back too. The result is a view into the argument, so it lives no longer than
// that text.
std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The whole text must be one unsigned decimal number. from_chars takes no sign and no leading
// blank, reports overflow through ec, and stops early on "12x", which the test of end turns into
// nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// "step 41 at 006 loop+2 (sum.s:8): Add 17 (number)".
std::string stepText(const Change& c, const ProgramSymbols& symbols) {
  return "step " + std::to_string(c.step) + " at " + symbols.describe(c.pc) + ": " +
         program::instructionText(symbols.notes(), c.instruction);
}

// The C-like text of input bytes: "12\n".
std::string bytesText(std::string_view bytes) {
  std::string text = "\"";
  for (const char ch : bytes) {
    // char may be signed; without the cast a byte from 128 up would be negative and kHex would be
    // indexed below its start.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') text += "\\n";
    else if (c == '\t') text += "\\t";
    else if (c == '"' || c == '\\') (text += '\\') += ch;
    else if (c < 32 || c >= 127) {
      // Two digits are written even for a small byte: 27 gives 27 >> 4 = 1 and 27 & 15 = 11, so
      // \x1b.
      static constexpr char kHex[] = "0123456789abcdef";
      ((text += "\\x") += kHex[c >> 4]) += kHex[c & 15];
    } else {
      text += ch;
    }
  }
  return text + "\"";
}

// What the instruction did with the values it combined: "5 + 7".
std::string combinedText(const Origin& o) {
  const Word opcode = opcodeOf(o.change.instruction);
  // Gives "?" when the origin holds fewer combined values than the wording below asks for, instead
  // of reading past the end.
  auto value = [&o](std::size_t i) { return i < o.combined.size() ? std::to_string(o.combined[i].second) : "?"; };
  auto op = [](Word code) -> std::string_view {
    switch (static_cast<Opcode>(code)) {
      case Opcode::Add: return " + ";
      case Opcode::Subtract: return " - ";
      case Opcode::Multiply: return " * ";
      case Opcode::Divide: return " / ";
      default: return "";
    }
  };
  // An empty operator marks an opcode that is not arithmetic, which falls through to the wordings
  // below.
  if (!op(opcode).empty()) return value(0) + std::string(op(opcode)) + value(1);
  // Here the place asked about decides, not the opcode alone: a Push also writes a word of memory,
  // and that word's origin must not read "- 1".
  if (o.place.kind == WatchKind::Sp)
    return value(0) + (opcode == static_cast<Word>(Opcode::Push) || opcode == static_cast<Word>(Opcode::Call) ? " - 1" : " + 1");
  // The pair is worded in the opposite order to StoreIndirect's: the second value comes "from" the
  // first.
  if (opcode == static_cast<Word>(Opcode::LoadIndirect)) return value(1) + " from " + value(0);
  if (opcode == static_cast<Word>(Opcode::StoreIndirect)) return value(0) + " to " + value(1);
  return value(0);
}

// Appends one line for this origin and then calls itself for its inputs. The recursion goes as
// deep as the tree the engine built, which askQuestion keeps within 64 levels.
void originLines(const Origin& o, const ProgramSymbols& symbols, int level, std::string& text) {
  using Kind = Origin::Kind;
  text.append(static_cast<std::size_t>(level) * 2, ' ');
  text += placeName(o.place, symbols) + " = " + std::to_string(o.value) + ": ";
  switch (o.kind) {
    case Kind::Step: text += stepText(o.change, symbols) + ": " + combinedText(o); break;
    case Kind::Constant: text += stepText(o.change, symbols) + ": the constant " + std::to_string(o.value); break;
    case Kind::ConsoleRead:
      // The offset counts from 0 and the text from 1, as goto input does: offset 0 reads as input
      // byte 1.
      text += stepText(o.change, symbols) + ": read " + bytesText(o.inputBytes) + " at input byte " +
              std::to_string(o.inputOffset + 1);
      break;
    case Kind::CharacterCell:
      text += stepText(o.change, symbols) + ": no input; the character cell held " + std::to_string(o.value);
      break;
    case Kind::ReturnAddress: text += stepText(o.change, symbols) + ": the return address"; break;
    case Kind::Loaded: text += "as the program loaded it"; break;
    case Kind::ByHand: text += "set by hand at step " + std::to_string(o.change.step); break;
    case Kind::BeforeHistory:
      text += "changed before step " + std::to_string(o.change.step) + ", the oldest recorded";
      break;
  }
  // The line must end before the inputs are written, since each of them starts with its own
  // indentation.
  text += '\n';
  for (const Origin& input : o.inputs) originLines(input, symbols, level + 1, text);
}

// LOC, acc or sp.
std::optional<Place> placeArgument(std::string_view text, Engine& engine, const ProgramSymbols& symbols,
                                   std::string& error) {
  // The registers are matched before the text is tried as a location, so a bare acc or sp here
  // means the register.
  if (text == "acc") return Place{WatchKind::Acc, 0};
  if (text == "sp") return Place{WatchKind::Sp, 0};
  const std::optional<Word> address = addressOfLocation(text, symbols, engine.view(), error);
  if (!address) return std::nullopt;
  return Place{WatchKind::Word, *address};
}

// The place and a count after it: "total 3", "acc".
bool placeAndCount(std::string_view rest, std::string_view usage, std::string_view what, std::uint64_t fallback, Engine& engine,
                   const ProgramSymbols& symbols, Place& place, std::uint64_t& count, std::string& error) {
  // The last word is the count only if it is a number and something stands before it: "total 3"
  // gives total and 3, while a lone "16" has no blank in it and stays a place. Otherwise the whole
  // text is the place and the fallback count holds.
  std::string_view where = trim(rest);
  count = fallback;
  if (const std::size_t space = where.find_last_of(" \t"); space != std::string_view::npos) {
    if (const std::optional<std::uint64_t> n = number(where.substr(space + 1))) {
      // A zero is refused here rather than left as part of the place, so that the message can name
      // the count.
      if (*n == 0) {
        error = std::string(usage) + ": " + std::string(what) + " must be 1 or more";
        return false;
      }
      count = *n;
      where = trim(where.substr(0, space));
    }
  }
  if (where.empty()) {
    error = "usage: " + std::string(usage);
    return false;
  }
  const std::optional<Place> p = placeArgument(where, engine, symbols, error);
  if (!p) return false;
  place = *p;
  return true;
}

// A change by hand was made by no instruction, so only its step number is given.
std::string changeLine(const Change& c, const ProgramSymbols& symbols) {
  const std::string what = c.byHand ? "step " + std::to_string(c.step) + ": set by hand" : stepText(c, symbols);
  return what + ": " + std::to_string(c.oldValue) + " -> " + std::to_string(c.newValue) + "\n";
}

// "as the program loaded it" or where the history ends.
std::string unchangedText(const Place& place, Engine& engine, const ProgramSymbols& symbols) {
  const std::string name = placeName(place, symbols);
  // History that reaches back to step 0 covers the whole run; otherwise the answer can only speak
  // for the recorded part.
  if (engine.oldestStep() == 0) return name + " has not changed since the program was loaded\n";
  return name + " has not changed since step " + std::to_string(engine.oldestStep()) + ", the oldest recorded\n";
}

// Takes three forms: a byte of output or input, a percentage of the recorded run, or a step
// number. Each branch sets target and the note or returns with an error, so the move at the end
// has a target.
QuestionAnswer gotoQuestion(std::string_view rest, Engine& engine) {
  QuestionAnswer a;
  // Splits off the first word: "output 12" gives "output" and "12", and "41" gives "41" and an
  // empty tail.
  const auto [word, tail] = [rest] {
    const std::size_t space = rest.find_first_of(" \t");
    return space == std::string_view::npos ? std::pair{rest, std::string_view{}}
                                           : std::pair{rest.substr(0, space), trim(rest.substr(space))};
  }();
  std::optional<std::uint64_t> target;
  if (word == "output" || word == "input") {
    const std::optional<std::uint64_t> n = number(tail);
    if (!n || *n == 0) {
      a.error = "goto " + std::string(word) + " needs a byte number (1 or more)";
      return a;
    }
    target = word == "output" ? engine.stepWritingOutput(*n) : engine.stepReadingInput(*n);
    if (!target) {
      a.error = "no step of the recorded run " + std::string(word == "output" ? "wrote output" : "read input") +
                " byte " + std::to_string(*n);
      return a;
    }
    a.note = (word == "output" ? "writes output byte " : "reads input byte ") + std::to_string(*n);
  } else if (!word.empty() && tail.empty() && word.back() == '%') {
    const std::optional<std::uint64_t> percent = number(word.substr(0, word.size() - 1));
    if (!percent || *percent > 100) {
      a.error = "goto N% needs N from 0 to 100";
      return a;
    }
    const std::uint64_t furthest = engine.furthestStep();
    // Dividing before multiplying keeps a very long run from overflowing, and the remainder is
    // scaled separately so nothing is lost: for 250 steps and 50%, 2 * 50 + 50 * 50 / 100 = 125.
    target = furthest / 100 * *percent + furthest % 100 * *percent / 100;
    a.note = "goto";
  } else {
    // A second word after a step number makes the command malformed, so it gets the usage line.
    target = tail.empty() ? number(word) : std::nullopt;
    if (!target) {
      a.error = "usage: goto STEP|N%|output N|input N";
      return a;
    }
    // Both ends are included: the oldest and the furthest step can be gone to.
    if (*target > engine.furthestStep() || *target < engine.oldestStep()) {
      a.error = "step " + std::to_string(*target) + " is not recorded: the run reaches from step " +
                std::to_string(engine.oldestStep()) + " to step " + std::to_string(engine.furthestStep());
      return a;
    }
    a.note = "goto";
  }
  a.moved = engine.move({MotionKind::Goto, *target});
  return a;
}

}  // namespace

std::string placeName(const Place& place, const ProgramSymbols& symbols) {
  if (place.kind == WatchKind::Acc) return "acc";
  if (place.kind == WatchKind::Sp) return "sp";
  std::string text = "[";
  text += tools::threeDigits(place.address);
  text += ']';
  const std::string label = symbols.labelAt(place.address);
  if (!label.empty()) text += " " + label;
  return text;
}

std::string originText(const Origin& origin, const ProgramSymbols& symbols) {
  std::string text;
  originLines(origin, symbols, 0, text);
  return text;
}

QuestionAnswer askQuestion(CommandId id, std::string_view arguments, Engine& engine, const ProgramSymbols& symbols) {
  const std::string_view rest = trim(arguments);
  QuestionAnswer a;
  Place place;
  std::uint64_t count = 0;
  switch (id) {
    case CommandId::Goto: return gotoQuestion(rest, engine);
    case CommandId::Last: {
      if (rest.empty()) {
        a.error = "usage: last LOC|acc|sp";
        return a;
      }
      const std::optional<Place> p = placeArgument(rest, engine, symbols, a.error);
      if (!p) return a;
      const std::optional<Change> c = engine.lastChange(*p);
      if (!c) {
        a.text = unchangedText(*p, engine, symbols);
        return a;
      }
      // The change was copied out of the engine, so its values can still be worded after the move.
      a.moved = engine.move({MotionKind::Goto, c->step});
      a.note = placeName(*p, symbols) + " " + std::to_string(c->oldValue) + " -> " + std::to_string(c->newValue) +
               (c->byHand ? " (set by hand)" : "");
      return a;
    }
    case CommandId::History: {
      if (!placeAndCount(rest, "history LOC|acc|sp [N]", "N", 10, engine, symbols, place, count, a.error)) return a;
      const std::vector<Change> changes = engine.changes(place, static_cast<std::size_t>(count));
      if (changes.empty()) {
        a.text = unchangedText(place, engine, symbols);
        return a;
      }
      // Walks the list from its end, so the change the engine gives last is printed first.
      for (auto c = changes.rbegin(); c != changes.rend(); ++c) a.text += changeLine(*c, symbols);
      return a;
    }
    case CommandId::Why: {
      if (!placeAndCount(rest, "why LOC|acc|sp [DEPTH]", "DEPTH", 6, engine, symbols, place, count, a.error)) return a;
      // Checked before the cast to int below, which a huge count would not fit; it also bounds how
      // deep the printing recurses.
      if (count > 64) {
        a.error = "why: the depth is at most 64";
        return a;
      }
      a.text = originText(engine.origin(place, static_cast<int>(count)), symbols);
      return a;
    }
    default: a.error = "not a question"; return a;
  }
}

}  // namespace decmach::debugger
