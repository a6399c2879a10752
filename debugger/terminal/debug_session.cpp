/*
 * Runs the debugger's command loop: it reads a line, finds the command, drives the engine and
 * shows where it stopped. CommandLoop is also the engine's output echo and, when the program reads
 * the terminal, its input supplier, so the engine calls back into it in the middle of a run. Both
 * the program's output and the debugger's own lines go through one Screen, which starts a new line
 * where the program left one unfinished. Errors are shown and remembered but do not end the loop;
 * they decide the exit status when the commands are not interactive. Displays, the run limit and
 * the print format are state kept between the parts of the loop.
 */
#include "debugger/terminal/debug_session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "assembler/program_text.h"
#include "debugger/location.h"
#include "debugger/question_text.h"
#include "debugger/command_table.h"
#include "debugger/terminal/formatting.h"
#include "program/console_hints.h"
#include "program/word_kinds.h"
#include "streams/characters.h"

namespace decmach::debugger {

namespace {

// The prompts appear only in an interactive session. They differ so that the user can tell a line
// for the debugger from a line for the program.
constexpr std::string_view kPrompt = "(debug) ";
constexpr std::string_view kInputPrompt = "(program input) ";
// The most steps one run makes with the commands from a pipe, where nothing
// can interrupt it (trace's default too); `set steps = N` changes it.
constexpr std::uint64_t kPipeRunSteps = 10'000'000;

// Carriage returns are trimmed too, so a command script with CRLF line ends reads the same.
std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The first word and the rest.
std::pair<std::string_view, std::string_view> splitWord(std::string_view s) {
  // Trimming first means the first word cannot be empty unless the whole text is: " break  loop if
  // acc" gives "break" and "loop if acc". Both parts are views into the caller's text, which must
  // outlive them.
  s = trim(s);
  const std::size_t space = s.find_first_of(" \t");
  if (space == std::string_view::npos) return {s, {}};
  return {s.substr(0, space), trim(s.substr(space))};
}

// Writes to the terminal, knowing whether the last byte ended a line.
class Screen {
 public:
  // The descriptor is only borrowed: nothing here closes it.
  explicit Screen(int fd) : fd_(fd) {}
  void write(std::string_view text) {
    if (failed_) return;
    while (!text.empty()) {
      // write may take only part of the text, so the loop goes on with what is left.
      const ssize_t n = ::write(fd_, text.data(), text.size());
      // A signal, such as the one Ctrl-C sends, can break off the call before a byte is written;
      // that is no failure, so the write is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;  // a terminal that is gone: nothing more to show
        return;
      }
      // Looks at the last byte really written, and must do so before the prefix is removed from
      // the view.
      atLineStart_ = text[static_cast<std::size_t>(n) - 1] == '\n';
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // A line of the debugger's own, on a line of its own.
  void line(std::string_view text) {
    // After program output "7" without a newline, this ends that line first, so that the
    // debugger's text does not run on from it.
    if (!atLineStart_) write("\n");
    write(text);
    write("\n");
  }

  // A write failed: the transcript is incomplete.
  bool failed() const { return failed_; }

 private:
  int fd_;
  // Starts true so that the first line shown has no empty line above it.
  bool atLineStart_ = true;
  bool failed_ = false;
};

// The engine is given pointers to this object, so it has to stay in place while the engine runs.
class CommandLoop : public OutputEcho, public InputSupplier {
 public:
  // Binds the session's parts and hooks this object into the engine before a command can run it.
  explicit CommandLoop(const SessionSetup& setup)
      : engine_(setup.engine), symbols_(setup.symbols), in_(setup.commands), screen_(setup.outputFd),
        readsTerminal_(setup.programReadsTerminal), interrupt_(setup.interrupt),
        sourceDirectory_(setup.programDirectory), gotoOutput_(setup.gotoOutput), checker_(setup.checker) {
    engine_.setEcho(this);
    engine_.setChecker(checker_);
    if (readsTerminal_) engine_.setInputSupplier(this);
    engine_.setInterrupt(setup.interrupt);
    // An interactive session sets no limit here, because Ctrl-C can stop a run; runSteps_ then
    // stays 0.
    if (!in_.interactive()) setRunSteps(kPipeRunSteps);
  }

  // Loops until quit or the end of the commands and returns the exit status.
  int run() {
    if (gotoOutput_ != 0) startAtOutput();
    else showStop(Stop(StopKind::Start), "step");
    std::string repeat;
    for (;;) {
      const std::optional<std::string> line = in_.readLine(in_.interactive() ? kPrompt : "", true);
      if (!line) break;
      std::string command = std::string(trim(*line));
      // An empty line stands for the last step, next or back with its count: after "step 5" it
      // makes five steps more.
      if (command.empty()) {
        if (repeat.empty()) continue;
        command = repeat;
      }
      // word, rest and printFormat_ are views into command, which therefore must not change until
      // dispatch has returned.
      auto [word, rest] = splitWord(command);
      // A format after a slash: print/x.
      printFormat_ = "";
      // Only the first word is searched, so the division in "print 6/2" is left alone, while
      // "print/x total" splits into print and the format x.
      if (const std::size_t slash = word.find('/'); slash != std::string_view::npos) {
        printFormat_ = word.substr(slash + 1);
        word = word.substr(0, slash);
      }
      const CommandSpec* spec = findCommand(word);
      if (spec == nullptr) {
        error("unknown command '" + std::string(word) + "'; 'help' lists the commands");
        continue;
      }
      const CommandId id = spec->id;
      if (!printFormat_.empty() && id != CommandId::Print) {
        error("only print takes a format (print/x, print/c, print/d)");
        continue;
      }
      // Other commands clear the repeat, so an empty line does not rerun a run or a delete. An
      // unknown command has already gone back to the prompt, and so leaves the earlier repeat in
      // place.
      repeat = id == CommandId::Step || id == CommandId::Next || id == CommandId::Back ? command : "";
      if (id == CommandId::Quit) break;
      // Cleared just before the command runs, so that a Ctrl-C left over from earlier does not
      // stop the new run at once.
      if (interrupt_ != nullptr) *interrupt_ = 0;
      dispatch(id, rest);
    }
    // A lost screen is a failure in either mode. A failed command counts only when the commands
    // are not interactive, where nobody was there to see it and try again.
    if (screen_.failed()) return 1;
    return failed_ && !in_.interactive() ? 1 : 0;
  }

  // Goes through the same Screen as the debugger's lines, so that it knows whether the program
  // left a line open.
  void programOutput(std::string_view bytes) override { screen_.write(bytes); }

  // Called by the engine when the program needs input. True means that the input has grown or been
  // closed and the run can go on; false stops the run before the read.
  bool waitForInput(InputLog& input) override {
    // Once: the line typed that ReadString is about to throw away.
    if (!discardSaid_) {
      const std::string_view bytes = input.bytes();
      // The position is held to the length of the input, since substr throws when it starts beyond
      // the end.
      const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(engine_.inputPosition(), bytes.size()));
      if (const auto discarded = program::readStringDiscards(engine_.state(), bytes.substr(taken))) {
        screen_.line(program::readStringDiscardedNote(*discarded));
        discardSaid_ = true;
      }
    }
    // Written directly and not through showStop: the run is only paused, so the displays are not
    // shown and the interrupt flag is left alone.
    screen_.line(stopLine(engine_, Stop(StopKind::WaitingForInput), symbols_, ""));
    bool interrupted = false;
    // Both Ctrl-C and the end of input give no line; the flag tells them apart, so it has to be
    // tested first.
    const std::optional<std::string> line = in_.readLineOrInterrupt(in_.interactive() ? kInputPrompt : "", interrupted);
    if (interrupted) {
      // Ctrl-C at the program's input: the run stops before the read.
      inputInterrupted_ = true;
      return false;
    }
    if (line) {
      // The line and its newline are appended apart, so an empty line typed still gives the
      // program one byte.
      input.append(*line);
      input.append("\n");
    } else {
      input.close();
      if (in_.interactive()) screen_.write("\n");  // after the "^D"
      screen_.line("(the program's input ends here)");
    }
    return true;
  }

 private:
  // Marks the session as failed but does not leave the loop: the commands after it still run.
  void error(const std::string& message) {
    screen_.line("error: " + message);
    failed_ = true;
  }
  void say(const std::string& text) { screen_.line(text); }
  // Keeps the two forms of "no limit" together: 0 here and in the messages, the largest count for
  // the engine.
  void setRunSteps(std::uint64_t steps) {
    runSteps_ = steps;
    engine_.setRunLimit(steps == 0 ? UINT64_MAX : steps);
  }

  // Runs until the output has the byte asked for (within one run's limit),
  // then goes to just before the step that wrote it.
  // The output before that step is shown, not the output after it.
  void startAtOutput() {
    // Steps are counted from here, so the limit covers this search and not what was run before.
    const std::uint64_t start = engine_.step();
    // Set to Stepped so that the loop below is entered; another kind of stop ends it.
    Stop stop(StopKind::Stepped);
    // The search runs past the byte, and with the echo on the output after it would be shown too.
    engine_.setEcho(nullptr);
    // Runs in pieces of one checkpoint interval and looks between them at the output's length, the
    // last stop and the limit.
    while (engine_.outputLength() < gotoOutput_ && stop.kind == StopKind::Stepped &&
           (runSteps_ == 0 || engine_.step() - start < runSteps_))
      stop = engine_.stepForward(Engine::kCheckpointInterval);
    // The last piece may have gone well beyond the byte, so the exact step is looked up in the
    // history.
    const std::optional<std::uint64_t> at = engine_.stepWritingOutput(gotoOutput_);
    if (at) stop = engine_.move({MotionKind::Goto, *at});
    // Written after the move, so that the text ends where the engine now stands, and before the
    // echo returns.
    screen_.write(engine_.outputText());
    engine_.setEcho(this);
    if (at) return showStop(stop, "writes output byte " + std::to_string(gotoOutput_));
    // The byte was not reached: the run ended, stopped for another reason or used up its limit.
    // The session goes on from there.
    const std::uint64_t made = engine_.outputLength();
    error("the program wrote " + std::to_string(made) + (made == 1 ? " byte" : " bytes") + " of output, not " +
          std::to_string(gotoOutput_));
    showStop(stop, "step");
  }

  // Shows a stop and then the displays. The text in plain is passed on to the stop line, so that a
  // step forward, a step back and an answered question can be worded differently.
  void showStop(const Stop& given, std::string_view plain) {
    Stop stop = given;
    // The flag is taken and cleared whatever the stop is, so that it cannot relabel a later one.
    // The engine knows only that it waits for input; the Ctrl-C was seen by waitForInput.
    if (std::exchange(inputInterrupted_, false) && stop.kind == StopKind::WaitingForInput)
      stop.kind = StopKind::Interrupted;  // (the read has ended the "^C" line)
    else if (stop.kind == StopKind::Interrupted && in_.interactive())
      screen_.write("\n");  // after the "^C"
    screen_.line(stopLine(engine_, stop, symbols_, plain));
    if (stop.kind == StopKind::RunLimit)
      screen_.line("(a run stops after " + std::to_string(runSteps_) +
                   " steps; 'set steps = N' changes that, 0 for no limit)");
    // The displays are worked out afresh at each stop; deleted ones are skipped but keep their
    // numbers.
    for (std::size_t i = 0; i < displays_.size(); ++i)
      if (displays_[i]) screen_.line(displayLine(i));
  }

  // The slot must hold a display. A value that cannot be worked out is shown in parentheses and
  // not reported as an error, so it does not change the exit status.
  std::string displayLine(std::size_t i) {
    std::string err;
    const std::optional<Word> v = displays_[i]->evaluate(engine_.view(), err);
    return "display " + std::to_string(i + 1) + ": " + displays_[i]->text() + " = " +
           (v ? std::to_string(*v) : "(" + err + ")");
  }

  // A count after a command: 1 when absent.
  bool count(std::string_view text, std::uint64_t& n) {
    // Set before the text is looked at, so that a command without a count does one. Zero, "5x" and
    // a number too big for 64 bits are refused.
    n = 1;
    if (text.empty()) return true;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0) {
      error(quoted(text) + " is not a count (1 or more)");
      return false;
    }
    return true;
  }

  // Asked before the engine is touched, so a mistyped command changes nothing.
  bool noArguments(std::string_view name, std::string_view rest) {
    if (rest.empty()) return true;
    error(std::string(name) + " takes no arguments");
    return false;
  }

  void dispatch(CommandId id, std::string_view rest) {
    std::uint64_t n = 1;
    switch (id) {
      case CommandId::Run:
        if (!noArguments("run", rest)) return;
        // The engine and the checker are both restarted before the run goes on; otherwise the
        // checker would carry what it knew of the last run into the new one.
        engine_.restart();
        if (checker_ != nullptr) checker_->restart();
        return showStop(engine_.continueForward(), "step");
      case CommandId::Continue:
        if (!noArguments("continue", rest)) return;
        return showStop(engine_.continueForward(), "step");
      case CommandId::Step:
        if (!count(rest, n)) return;
        return showStop(engine_.stepForward(n), "step");
      case CommandId::Next: {
        if (!count(rest, n)) return;
        // The steps of all N are one motion: they count against one run's limit.
        return showStop(engine_.move({MotionKind::Next, n}), "step");
      }
      case CommandId::Finish:
        if (!noArguments("finish", rest)) return;
        return showStop(engine_.finish(), "step");
      case CommandId::UntilIo:
        if (!noArguments("until-io", rest)) return;
        return showStop(engine_.untilConsole(), "step");
      case CommandId::Back:
        if (!count(rest, n)) return;
        return showStop(engine_.back(n), "back");
      case CommandId::ReverseContinue:
        if (!noArguments("reverse-continue", rest)) return;
        return showStop(engine_.reverseContinue(), "back");
      case CommandId::ReverseNext:
        if (!noArguments("reverse-next", rest)) return;
        return showStop(engine_.reverseNext(), "back");
      case CommandId::ReverseFinish:
        if (!noArguments("reverse-finish", rest)) return;
        return showStop(engine_.reverseFinish(), "back at the Call");
      case CommandId::Goto:
      case CommandId::Last:
      case CommandId::History:
      case CommandId::Why: {
        // The answer is an error, a move with its note, or text. The text goes out as it is,
        // because its lines already end in newlines.
        const QuestionAnswer answer = askQuestion(id, rest, engine_, symbols_);
        if (!answer.error.empty()) return error(answer.error);
        if (answer.moved) showStop(*answer.moved, answer.note);
        return screen_.write(answer.text);
      }
      case CommandId::Break: return breakCommand(rest);
      case CommandId::Watch: return watchCommand(rest);
      case CommandId::Delete: return deleteCommand(rest);
      case CommandId::Info: return infoCommand(rest);
      case CommandId::Print: return printCommand(rest);
      case CommandId::Examine: return examineCommand(rest);
      case CommandId::Set: return setCommand(rest);
      case CommandId::List: return listCommand(rest);
      case CommandId::Display: return displayCommand(rest);
      case CommandId::Undisplay: return undisplayCommand(rest);
      case CommandId::Output: {
        if (!noArguments("output", rest)) return;
        const std::string text = engine_.output();
        screen_.write(text);
        // Without this the next prompt would follow the output's last characters on the same line.
        if (!text.empty() && text.back() != '\n') screen_.write("\n");
        return;
      }
      case CommandId::Help: return helpCommand(rest);
      case CommandId::Quit: return;
    }
  }

  // Reports a bad location itself, so callers only have to return when nothing comes back.
  std::optional<Word> location(std::string_view text) {
    std::string err;
    const std::optional<Word> a = addressOfLocation(text, symbols_, engine_.view(), err);
    if (!a) error(err);
    return a;
  }

  void breakCommand(std::string_view rest) {
    if (rest.empty()) return error("break needs a location: break LOC [if COND]");
    std::string_view where = rest;
    std::optional<Expression> condition;
    // The blanks on both sides keep a label that merely contains "if" whole. In "loop if acc == 3"
    // the match is at 4, so the location is "loop" and the condition starts at 8.
    if (const std::size_t at = rest.find(" if "); at != std::string_view::npos) {
      where = rest.substr(0, at);
      std::string err;
      // Parsed before the breakpoint is added, so that a bad condition leaves none behind.
      condition = Expression::parse(rest.substr(at + 4), symbols_, err);
      if (!condition) return error("the condition: " + err);
    }
    const std::optional<Word> address = location(where);
    if (!address) return;
    const int id = engine_.addBreakpoint(*address, condition);
    say("breakpoint " + std::to_string(id) + " at " + describeAddress(*address, symbols_) +
        (condition ? " if " + condition->text() : ""));
  }

  void watchCommand(std::string_view rest) {
    if (rest.empty()) return error("watch needs a location, acc or sp");
    // [LOC] is the word at LOC, as in expressions: the same as LOC.
    if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') rest = trim(rest.substr(1, rest.size() - 2));
    int id = 0;
    if (rest == "acc") {
      id = engine_.addWatchpoint(WatchKind::Acc);
    } else if (rest == "sp") {
      id = engine_.addWatchpoint(WatchKind::Sp);
    } else {
      const std::optional<Word> address = location(rest);
      if (!address) return;
      id = engine_.addWatchpoint(WatchKind::Word, *address);
    }
    // The name comes from the last entry of the engine's list, so this relies on a new watchpoint
    // being added at the end.
    say("watchpoint " + std::to_string(id) + " on " + watchedName(engine_.watchpoints().back(), symbols_));
  }

  void deleteCommand(std::string_view rest) {
    // A bare delete removes the lot without asking.
    if (rest.empty()) {
      engine_.deleteAllPoints();
      return say("deleted every breakpoint and watchpoint");
    }
    int id = 0;
    // Breakpoints and watchpoints are deleted by one kind of number, one at a time: "1 2" is
    // refused, because parsing stops at the blank.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (ec != std::errc() || end != rest.data() + rest.size()) return error(quoted(rest) + " is not a number");
    if (!engine_.deletePoint(id)) return error("no breakpoint or watchpoint " + std::string(rest));
    say("deleted " + std::string(rest));
  }

  void infoCommand(std::string_view rest) {
    // Accepts a beginning of the full word, so "info b" lists the breakpoints and "info r" the
    // registers. The test for empty is needed because an empty text is the beginning of each word.
    const auto is = [rest](std::string_view full) { return !rest.empty() && full.substr(0, rest.size()) == rest; };
    if (is("breakpoints") || is("watchpoints")) return screen_.write(pointsText(engine_, symbols_));
    if (is("registers")) return screen_.write(registersText(engine_, symbols_));
    if (is("stack")) return screen_.write(stackText(engine_.state(), symbols_));
    error("info needs breakpoints, registers or stack");
  }

  void printCommand(std::string_view rest) {
    // An empty format passes and prints as decimal.
    if (printFormat_ != "" && printFormat_ != "x" && printFormat_ != "c" && printFormat_ != "d")
      return error("print/" + std::string(printFormat_) + ": the formats are /x (hexadecimal), /c (a character) and /d (decimal)");
    std::string err;
    const std::optional<Expression> e = Expression::parse(rest, symbols_, err);
    if (!e) return error(err);
    const std::optional<Word> v = e->evaluate(engine_.view(), err);
    if (!v) return error(err);
    say(e->text() + " = " + formatted(*v));
  }

  // The value as print/x, /c or /d shows it (a checked format).
  std::string formatted(Word v) const {
    // Digits are taken from the low end and put in front: 26 gives "a" and then "1", so 0x1a. The
    // loop runs at least once, so 0 prints as 0x0, and -1 as 0xffffffff.
    if (printFormat_ == "x") {
      static constexpr char kHex[] = "0123456789abcdef";
      auto bits = static_cast<std::uint32_t>(v);  // a negative word as its 32 bits
      std::string digits;
      do {
        digits.insert(digits.begin(), kHex[bits & 15]);
        bits >>= 4;
      } while (bits != 0);
      return "0x" + digits;
    }
    // From -128 to 255 a value fits one byte, signed or unsigned. Beyond that only part of it is a
    // character, and the note says so: 300 has the low byte 44.
    if (printFormat_ == "c") return program::characterText(v) + (v < -128 || v > 255 ? " (its low byte)" : "");
    return std::to_string(v);
  }

  void examineCommand(std::string_view rest) {
    // The count is the last word when there are two or more.
    std::string_view where = rest;
    std::uint64_t n = 1;
    // A single word has no blank and is the location, so "x 16" shows address 16 and not sixteen
    // words. A last word that is not a number stays part of the location.
    const std::size_t space = rest.find_last_of(" \t");
    if (space != std::string_view::npos) {
      const std::string_view last = rest.substr(space + 1);
      std::uint64_t value = 0;
      const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), value);
      if (ec == std::errc() && end == last.data() + last.size()) {
        if (value == 0) return error("x needs a count of 1 or more");
        n = value;
        where = trim(rest.substr(0, space));
      }
    }
    if (where.empty()) return error("x needs a location: x LOC [COUNT]");
    const std::optional<Word> address = location(where);
    if (!address) return;
    std::string text;
    // The count is compared with the distance from the start and not added to the address, so a
    // huge one cannot overflow; the rows simply end with memory.
    for (Word a = *address; a < kMemorySize && static_cast<std::uint64_t>(a - *address) < n; ++a)
      text += memoryRow(engine_.state(), a, symbols_) + "\n";
    screen_.write(text);
  }

  void setCommand(std::string_view rest) {
    // The first equals sign splits the command, so a comparison in the value stays whole: "acc =
    // total == 3" sets acc from "total == 3".
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return error("set needs acc|pc|sp|[LOC] = EXPR");
    const std::string_view target = trim(rest.substr(0, equals));
    std::string err;
    // checks and steps are settings of the debugger and not of the machine. They are handled
    // before the expression is parsed because they take plain numbers only.
    if (target == "checks") {
      const std::string_view value = trim(rest.substr(equals + 1));
      if (value != "0" && value != "1") return error("set checks = 1 turns the run-time checks on, 0 off");
      if (checker_ == nullptr) return error("the run-time checks need debug --check");
      // Turning the checks off only detaches the checker from the engine; checker_ keeps it, so
      // they can be turned on again.
      engine_.setChecker(value == "1" ? checker_ : nullptr);
      return say(value == "1" ? "run-time checks on" : "run-time checks off");
    }
    if (target == "steps") {
      const std::string_view value = trim(rest.substr(equals + 1));
      std::uint64_t steps = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), steps);
      // Unlike the count of step or back, 0 is accepted here and lifts the limit.
      if (value.empty() || ec != std::errc() || end != value.data() + value.size())
        return error(quoted(value) + " is not a count of steps (0 for no limit)");
      setRunSteps(steps);
      return say(steps == 0 ? "a run has no step limit" : "a run stops after " + std::to_string(steps) + " steps");
    }
    const std::optional<Expression> e = Expression::parse(rest.substr(equals + 1), symbols_, err);
    if (!e) return error(err);
    // Worked out before anything is changed, so "set acc = acc + 1" uses the old acc, and a value
    // that fails leaves the machine as it was.
    const std::optional<Word> v = e->evaluate(engine_.view(), err);
    if (!v) return error(err);
    if (target == "acc") {
      engine_.setAcc(*v);
    } else if (target == "pc") {
      engine_.setPc(*v);
    } else if (target == "sp") {
      engine_.setSp(*v);
    } else if (target.size() >= 2 && target.front() == '[' && target.back() == ']') {
      // What stands in the brackets is read as a location, so a label works there as well as a
      // number; the reply gives the address it came to.
      const std::optional<Word> address = location(target.substr(1, target.size() - 2));
      if (!address) return;
      engine_.setWord(*address, *v);
      return say("[" + tools::threeDigits(*address) + "] = " + std::to_string(*v));
    } else {
      return error("set can change acc, pc, sp or [LOC], not '" + std::string(target) + "'");
    }
    say(std::string(target) + " = " + std::to_string(*v));
  }

  void listCommand(std::string_view rest) {
    // here is where the program stands and gets the arrow; center is what to list around, the same
    // unless a location is given.
    const Word here = currentAddress(engine_);
    Word center = here;
    if (!rest.empty()) {
      const std::optional<Word> address = location(rest);
      if (!address) return;
      center = *address;
    }
    // The source is preferred; the words of memory are shown when there is no line for the address
    // or its file cannot be read.
    if (listSource(center)) return;
    // The words around it (a pc outside memory: the nearest end's).
    const Word first = std::max<Word>(0, std::clamp<Word>(center, 0, kMemorySize - 1) - 4);
    std::string text;
    // Shows at most ten rows, fewer at the end of memory. Near the start the window is not
    // centered: around address 2 it runs from 0 to 9.
    for (Word a = first; a < kMemorySize && a <= first + 9; ++a)
      text += (a == here ? "=> " : "   ") + memoryRow(engine_.state(), a, symbols_) + "\n";
    screen_.write(text);
  }

  // The source lines around the one that `address` came from, when the line
  // table names it and the file can be read.
  bool listSource(Word address) {
    // Returning false without writing anything lets listCommand fall back to the words of memory.
    const std::optional<SourcePosition> position = symbols_.positionOf(address);
    if (!position) return false;
    // The notes name the source as the assembler was given it: beside the
    // program text, or from where the debugger runs.
    std::ifstream file(position->file.starts_with('/') ? position->file : sourceDirectory_ + position->file);
    if (!file) file.open(position->file);
    if (!file) return false;
    const std::optional<SourcePosition> current = symbols_.positionOf(currentAddress(engine_));
    const std::size_t first = position->line > 5 ? position->line - 5 : 1;
    std::string text;
    std::string line;
    // The file is read from its top, since line numbers can only be found by counting; the lines
    // before the window are read and dropped.
    for (std::size_t number = 1; std::getline(file, line) && number <= first + 9; ++number) {
      if (number < first) continue;
      // The file must match as well as the line, since another source may have the same line
      // number. Listing a distant place shows no arrow.
      const bool here = current && current->file == position->file && current->line == number;
      std::string shown = std::to_string(number);
      if (shown.size() < 4) shown.insert(0, 4 - shown.size(), ' ');
      text += (here ? "=> " : "   ") + shown + "  " + line + "\n";
    }
    screen_.write(text);
    return true;
  }

  void displayCommand(std::string_view rest) {
    if (rest.empty()) {
      bool any = false;
      for (std::size_t i = 0; i < displays_.size(); ++i) {
        if (!displays_[i]) continue;
        say(displayLine(i));
        any = true;
      }
      if (!any) say("no displays");
      return;
    }
    std::string err;
    std::optional<Expression> e = Expression::parse(rest, symbols_, err);
    if (!e) return error(err);
    // Stored before it is first worked out, so an expression that has no value yet is kept and
    // tried again at later stops.
    displays_.push_back(std::move(*e));
    say(displayLine(displays_.size() - 1));
  }

  void undisplayCommand(std::string_view rest) {
    if (rest.empty()) {
      // Emptying the list also starts the numbering again at 1, unlike deleting a single display.
      displays_.clear();
      return say("deleted every display");
    }
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc() || end != rest.data() + rest.size()) return error(quoted(rest) + " is not a number");
    // The tests for 0 and for the size must come before the slot is looked at, or the index would
    // fall outside the list.
    if (n == 0 || n > displays_.size() || !displays_[n - 1]) return error("no display " + std::string(rest));
    // The slot is emptied and not erased: after display 1 is deleted, display 2 is still number 2.
    displays_[n - 1].reset();
    say("deleted display " + std::string(rest));
  }

  void helpCommand(std::string_view rest) {
    if (rest.empty()) {
      std::string text = "Commands (an empty line repeats step, next or back):\n";
      for (const CommandSpec& c : commandSpecs()) {
        std::string usage(c.usage);
        // Pads the usage so that the help texts line up; a longer one just pushes its help to the
        // right.
        if (usage.size() < 34) usage.append(34 - usage.size(), ' ');
        std::string help(c.help);
        if (!c.aliases.empty()) {
          std::string aliases(c.aliases);
          // Turns the blanks between short forms into commas. The search goes on two characters
          // further, past the blank just put in; starting at that blank would never end.
          for (std::size_t at = aliases.find(' '); at != std::string::npos; at = aliases.find(' ', at + 2))
            aliases.replace(at, 1, ", ");
          help += " (also " + aliases + ")";
        }
        text += "  " + usage + " " + help + "\n";
      }
      text +=
          "LOC: an address, a label, label+N, FILE:LINE or an EXPR. EXPR: numbers, acc, pc, sp, labels,\n"
          "[ADDR], + - * / %, comparisons, && ||, parentheses.\n";
      return screen_.write(text);
    }
    // A short form finds its command here too.
    const CommandSpec* c = findCommand(rest);
    if (c == nullptr) return error("no command '" + std::string(rest) + "'");
    std::string text = std::string(c->usage) + "\n  " + std::string(c->help) + "\n";
    if (!c->aliases.empty()) text += "  also: " + std::string(c->aliases) + "\n";
    screen_.write(text);
  }

  Engine& engine_;
  const ProgramSymbols& symbols_;
  LineInput& in_;
  Screen screen_;
  bool readsTerminal_;
  // May be null. It is of a type a signal handler can set in the middle of a run, which is why it
  // is volatile.
  volatile std::sig_atomic_t* interrupt_;
  // Put straight in front of a relative source name, so it must end in a slash or be empty.
  std::string sourceDirectory_;
  // The output byte to start at, counted from 1; 0 starts at the beginning.
  std::uint64_t gotoOutput_ = 0;
  // Null when the session was started without the run-time checks; it stays set while they are
  // switched off.
  analysis::RunChecker* checker_;
  std::vector<std::optional<Expression>> displays_;  // by number, from 1; a deleted one stays empty
  // A view into the command line being run, reset for each new command; it must not be read after
  // that command ends.
  std::string_view printFormat_;  // after print/
  bool failed_ = false;
  std::uint64_t runSteps_ = 0;  // a run's step limit, 0 for none
  bool discardSaid_ = false;  // the ReadString note was given
  bool inputInterrupted_ = false;  // Ctrl-C ended the wait for the program's input
};

}  // namespace

int runDebugSession(const SessionSetup& setup) {
  CommandLoop loop(setup);
  return loop.run();
}

}  // namespace decmach::debugger
