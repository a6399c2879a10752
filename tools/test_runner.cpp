/*
 * Finds case folders, runs each one's program in a Session of its own and compares output and exit
 * status with the expected ones. collectCases records a bad path as an entry with a problem
 * instead of stopping, and such an entry later comes out as a malformed result. runCases hands the
 * entries to its threads, which share the case list, a counter and one result slot per case. Each
 * entry passes through runCase, where exceptions become results too, and formatResult turns a
 * result into report text.
 */
#include "tools/test_runner.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "assembler/assembler.h"
#include "session/session.h"
#include "tools/file_io.h"

namespace decmach::tools {

namespace fs = std::filesystem;

namespace {

// The bytes shown on each side of the first difference: one at offset 100 is quoted with offsets
// 76 to 124, or less where the text ends sooner.
constexpr std::size_t kContextBytes = 24;

// One of the two program files is enough; a missing `expected` is found later, when the case runs.
// The error_code overloads make a failed lookup count as "not there" instead of throwing.
bool isCaseFolder(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "program.txt", ec) || fs::exists(dir / "program.s", ec);
}

// The result is printable ASCII on one line, so its size is also its width in columns, which the
// caret in describeDifference relies on. A zero byte becomes \x00.
std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // char may be signed: without the cast, byte 0xe9 could be negative and its shifted value
    // would index outside kHex.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (u >= 32 && u < 127) {
          out += c;
        } else {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        }
    }
  }
  return out;
}

// `label` and the bytes around the difference at `at`, from `start` on, quoted.
std::string contextLine(std::string_view label, std::string_view bytes, std::size_t start,
                        std::size_t at) {
  std::string line = "  ";
  line += label;
  line += start > 0 ? "..." : "";
  line += '"';
  const std::size_t end = std::min(bytes.size(), at + 1 + kContextBytes);
  // `start` cannot lie past the end of either text, because describeDifference derives it from an
  // offset no larger than the shorter length. substr would throw otherwise.
  line += escaped(bytes.substr(start, end > start ? end - start : 0));
  line += '"';
  if (end < bytes.size()) line += "...";
  if (at >= bytes.size()) line += " (ends here)";
  return line + "\n";
}

// A file that may be missing: false only when it exists but cannot be read.
bool readOptional(const fs::path& path, std::string& content, std::string& problem) {
  std::error_code ec;
  // A missing file leaves `content` untouched. The callers' strings start empty, so a case without
  // `input` runs on empty standard input.
  if (!fs::exists(path, ec)) return true;
  std::string error;
  // The default limit applies, so a file of more than 64 MiB makes the case malformed.
  auto bytes = readWholeFile(path.string(), error);
  if (!bytes) {
    problem = "cannot read " + path.filename().string() + ": " + error;
    return false;
  }
  content = std::move(*bytes);
  return true;
}

// Takes one to three digits, with spaces and line ends allowed after them: "42\n" gives 42, while
// an empty text, "-1", "256" and "0042" are refused. `status` is written only on success.
bool parseStatus(std::string_view text, int& status) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  // The length is checked before the arithmetic, so `value` stays at 999 or below and cannot
  // overflow.
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return false;
  status = value;
  return true;
}

CaseResult malformed(const std::string& name, std::string why) {
  return {name, CaseOutcome::Malformed, "malformed case: " + std::move(why)};
}

// May throw, so runCases goes through runCase instead. Faults in the folder's files are reported
// before a Session is made; the one exception is program.s, which is read and assembled
// afterwards.
CaseResult runCaseUnguarded(const TestCase& c, std::uint64_t stepBudget) {
  if (!c.problem.empty()) return malformed(c.name, c.problem);
  const fs::path programText = c.dir / "program.txt";
  const fs::path programSource = c.dir / "program.s";
  std::error_code ec;
  const bool haveText = fs::exists(programText, ec);
  // program.txt wins when both exist; program.s is then not looked at.
  if (!haveText && !fs::exists(programSource, ec)) return malformed(c.name, "no program.txt or program.s");
  if (!fs::exists(c.dir / "expected", ec)) return malformed(c.name, "no expected file");

  std::string problem, input, expected, statusText, source;
  if (!readOptional(c.dir / "input", input, problem) ||
      !readOptional(c.dir / "expected", expected, problem) ||
      !readOptional(c.dir / "status", statusText, problem))
    return malformed(c.name, problem);
  int expectedStatus = 0;
  // Existence is asked again because readOptional leaves the same empty text for a missing file
  // and an empty one. A missing file means status 0, an empty one is malformed.
  if (fs::exists(c.dir / "status", ec) && !parseStatus(statusText, expectedStatus))
    return malformed(c.name, "the status file holds no exit status 0..255");

  // The machine, its console and both streams belong to this case alone.
  auto session = std::make_unique<Session>(SessionInput::bytes(input), SessionOutput::memory());
  if (haveText) {
    session->loadFile(programText.string());
  } else {
    if (!readOptional(programSource, source, problem)) return malformed(c.name, problem);
    const Assembly assembly = assemble(source);
    if (!assembly.ok())
      return malformed(c.name, "program.s does not assemble\n" +
                                   formatDiagnostics(assembly.errors, programSource.string()));
    // The assembled memory is turned into program text in memory and loaded from there; nothing is
    // written to the case folder.
    session->loadText(formatProgramText(assembly.memory));
  }
  // Tested before the comparison: a run cut off by the budget is reported as a timeout, whatever
  // it has printed so far.
  if (session->run(stepBudget) == Stop::BudgetUsed)
    return {c.name, CaseOutcome::TimedOut, "timeout: no halt within " + std::to_string(stepBudget) + " steps"};
  const int status = session->exitStatus();
  const std::string_view output = session->memoryOutput().text();

  // Both comparisons add to `detail`, so a wrong output and a wrong status are reported together,
  // and an empty `detail` means the case passed.
  std::string detail;
  if (output != expected) detail += describeDifference(expected, output);
  if (status != expectedStatus)
    detail += "status " + std::to_string(status) + ", expected " + std::to_string(expectedStatus) + "\n";
  if (detail.empty()) return {c.name, CaseOutcome::Passed, ""};
  return {c.name, CaseOutcome::Failed, detail};
}

}  // namespace

// Each path yields at least one entry, so a mistyped one shows up in the report instead of
// vanishing. A path given twice is run twice.
std::vector<TestCase> collectCases(const std::vector<std::string>& paths) {
  std::vector<TestCase> cases;
  for (const std::string& arg : paths) {
    const fs::path path(arg);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      cases.push_back({arg, path, fs::exists(path, ec) ? "not a folder" : "no such folder"});
      continue;
    }
    if (isCaseFolder(path)) {
      cases.push_back({arg, path, ""});
      continue;
    }
    std::vector<fs::path> subfolders;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
      const std::string leaf = entry.path().filename().string();
      std::error_code entryError;
      // Names with a leading dot and plain files are passed over. A subfolder without a program is
      // still kept, and is reported as malformed when it runs.
      if (!leaf.starts_with('.') && entry.is_directory(entryError)) subfolders.push_back(entry.path());
    }
    if (ec || subfolders.empty()) {
      cases.push_back({arg, path, "no program.txt or program.s, and no case folders in it"});
      continue;
    }
    // The iterator promises no order, so sorting keeps the report stable. Names compare as text:
    // case10 comes before case2.
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& sub : subfolders) cases.push_back({sub.generic_string(), sub, ""});
  }
  return cases;
}

// An exception leaving a worker thread of runCases would end the whole process through
// std::terminate; here it costs only its own case.
CaseResult runCase(const TestCase& testCase, std::uint64_t stepBudget) {
  try {
    return runCaseUnguarded(testCase, stepBudget);
  } catch (const std::exception& e) {
    return malformed(testCase.name, e.what());
  }
}

std::vector<CaseResult> runCases(const std::vector<TestCase>& cases, std::uint64_t stepBudget,
                                 unsigned threads) {
  // Sized in full beforehand, so the workers can fill separate slots without a lock and no element
  // moves.
  std::vector<CaseResult> results(cases.size());
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Three cases on eight threads use three. With no cases this becomes 0: no thread is started and
  // the calling thread finds nothing to do.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, cases.size()));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic increment gives each index to one worker only. Cases may finish in any order, but
    // the index fixes the place of the result.
    for (std::size_t i = next++; i < cases.size(); i = next++) results[i] = runCase(cases[i], stepBudget);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();  // the calling thread is one of the workers
  // The workers use locals of this function by reference, so they must all have ended before it
  // returns.
  for (std::thread& t : pool) t.join();
  return results;
}

// Every outcome but Passed prints as FAIL. A detail of "x\ny\n" loses its last line end and gives
// "x", then "y" indented by four spaces.
std::string formatResult(const CaseResult& r) {
  if (r.outcome == CaseOutcome::Passed) return "ok " + r.name + "\n";
  std::string out = "FAIL " + r.name + ": ";
  std::string_view detail = r.detail;
  while (!detail.empty() && detail.back() == '\n') detail.remove_suffix(1);
  // Lines after the first are indented under the case.
  for (char c : detail) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out + "\n";
}

std::string describeDifference(std::string_view expected, std::string_view actual) {
  // Given both ends, mismatch stops at the shorter text, so `at` is at most the smaller size.
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  std::size_t line = 1, column = 1;
  // Counting in `expected` alone is enough, since both texts are equal before `at`. Columns count
  // bytes, not characters.
  for (std::size_t i = 0; i < at; ++i) {
    if (expected[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string out;
  if (at == actual.size())
    out = "output ends at byte " + std::to_string(at + 1) + " of " + std::to_string(expected.size()) + " expected";
  else if (at == expected.size())
    out = "output goes on after the " + std::to_string(expected.size()) + " expected bytes";
  else
    out = "output differs at byte " + std::to_string(at + 1);
  out += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")\n";

  // The comparison keeps the unsigned subtraction from wrapping when the difference lies near the
  // beginning.
  const std::size_t start = at > kContextBytes ? at - kContextBytes : 0;
  const std::string expectedLine = contextLine("expected: ", expected, start, at);
  out += expectedLine;
  out += contextLine("actual:   ", actual, start, at);
  // A caret under the first differing byte; the text before it is the same in both.
  const std::size_t caret = 2 + 10 + (start > 0 ? 3 : 0) + 1 + escaped(expected.substr(start, at - start)).size();
  // The width repeats the layout of contextLine: indent 2, label 10, "..." if present, the quote,
  // then the escaped text. With `at` 30 and plain characters that is 2 + 10 + 3 + 1 + 24 = 40
  // spaces. Both labels must stay 10 wide.
  out += std::string(caret, ' ') + "^\n";
  return out;
}

}  // namespace decmach::tools
