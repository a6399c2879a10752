// decmach-tools test [OPTIONS] TESTS...
#include <unistd.h>

#include "process/freed_memory.h"
#include "tools/commands.h"
#include "tools/test_runner/case_files.h"
#include "tools/test_runner/escape.h"
#include "tools/test_runner/reports/merge.h"
#include "tools/test_runner/reproduce.h"
#include "tools/test_runner/test_driver.h"

namespace decmach::tools {

const CommandInfo kTestCommand{
    "test", "[OPTIONS] TESTS...",
    "Runs transcript tests. A folder holds tests in two forms: the files 'input'\n"
    "(standard input), 'expected' (the exact standard output) and 'status' (the\n"
    "exit status, default 0) make the folder a test; NAME.in, NAME.out and\n"
    "NAME.status make a test NAME. Folders are searched to any depth. The\n"
    "program.txt (or program.s, assembled on the fly) of a folder runs the\n"
    "tests in it and below it; with --program or --submissions, every program\n"
    "given runs every test (the tests are shared, as when grading a class).\n"
    "A file 'settings' (for a folder and below) or NAME.settings holds lines\n"
    "'key = value': steps, points, max-steps, output-limit, input-limit,\n"
    "visibility (visible, hidden, after_due_date, after_published),\n"
    "hide-expected (yes, no), partial (lines, exact). A settings file with a\n"
    "wrong line stops the run before anything runs (status 2).\n"
    "\n"
    "Each run is on a fresh machine, as decmach runs the program, in parallel.\n"
    "The report comes in a stable order as the runs finish: a line per run\n"
    "('ok NAME (N steps)' or 'FAIL NAME: ...' with the first differing byte),\n"
    "each submission's score, and a last line that counts them. A failure\n"
    "shows the input's start and a line that reproduces it in the debugger.\n"
    "Only programs are graded; other entries of DIR are listed as skipped.\n"
    "\n"
    "Options:\n"
    "  --program FILE       a program to grade (a .txt text, a .s source or a\n"
    "                       folder holding one); may be given more than once\n"
    "  --submissions DIR    grade every entry of DIR as a program\n"
    "  --format F           text (default), json, junit, tap, html, or the\n"
    "                       results file of a grading platform (one\n"
    "                       submission per run): gradescope, prairielearn,\n"
    "                       classroom (base64, as its reporter reads it)\n"
    "  --validate           read every test, settings file and submission\n"
    "                       name, run nothing, and list each problem (status\n"
    "                       2 when there is one)\n"
    "  --merge REPORT...    join the JSON reports of the --shard K/N runs\n"
    "                       (given in place of TESTS) into the report of\n"
    "                       the whole run\n"
    "  --playground-url URL add to each failure a link to the playground at\n"
    "                       URL with the program and the input\n"
    "  --record             run the program over tests without expected output\n"
    "                       and write their expected (and status) files\n"
    "  --force              with --record: replace expected files too\n"
    "  --shard K/N          run only the K-th of N stable parts (of the\n"
    "                       submissions when grading, of the tests otherwise)\n"
    "  --jobs N             run N at a time (default: one per core it may run on)\n"
    "  --steps N            the step budget of each run (default 10000000); a\n"
    "                       run that uses it up fails as a timeout\n"
    "  --output-limit B     the most output bytes per run (default 16M); more\n"
    "                       fails the run as output too large\n"
    "  --input-limit B      the largest input or expected file (default 64M)\n"
    "  --coverage FILE      write which source lines the runs reached, as an\n"
    "                       lcov tracefile; the text report adds a line per\n"
    "                       program: 'coverage: L of M lines'\n"
    "  --check              run-time checks: each mistake the machine allows\n"
    "                       (running data, a Return that no Call pushed, ...)\n"
    "                       is a note below the run's line; never a failure\n"
    "  --allow-self-modify  with --check: writing over code is no mistake\n"
    "  --help               show this help\n"
    "  --version            show the version\n"
    "\n"
    "Status: 0 when every run passed, 1 otherwise, 2 for a wrong command line\n"
    "or settings (or, with --validate, any problem).\n"};

namespace {

// --merge: the reports in, the merged report out.
int mergeCommand(const std::vector<std::string>& files) {
  // All reports are read before any is merged, so one unreadable file ends the command with the
  // usage status and nothing on standard output.
  std::vector<std::string> texts;
  std::string problem;
  for (const std::string& file : files) {
    // A report may have up to 1 GiB (1 << 30 bytes). readCaseFile takes regular files only, so a
    // report cannot be piped in through a FIFO.
    auto text = readCaseFile(file, 1ull << 30, problem);
    if (!text) {
      writeFd(STDERR_FILENO, "decmach-tools test: " + printableName(file) + ": " + problem + "\n");
      return kStatusUsage;
    }
    // Moved, not copied, since a report can be large. The texts stay in step with the file names:
    // texts[i] holds the content of files[i], and both go to mergeReports.
    texts.push_back(std::move(*text));
  }
  std::string merged;
  std::uint64_t failed = 0;
  if (!mergeReports(texts, files, merged, failed, problem)) {
    writeFd(STDERR_FILENO, "decmach-tools test --merge: " + printableName(problem) + "\n");
    return kStatusUsage;
  }
  // The && binds tighter than the ?:, so success needs both a complete write and no failed runs.
  // The write stands first, so the merged report comes out even when runs failed.
  return writeFd(STDOUT_FILENO, merged) && failed == 0 ? kStatusOk : kStatusFailed;
}

// Reads "2/5" as k = 2 and n = 5. An n of 0 needs no test of its own, because k is at least 1 and
// would then exceed it. The limit of 32 bits lets both casts keep the value, and k and n are
// written only once everything has passed.
bool parseShard(const std::string& text, std::size_t& k, std::size_t& n) {
  const std::size_t slash = text.find('/');
  unsigned long long kk = 0, nn = 0;
  if (slash == std::string::npos || !parseCount(text.substr(0, slash), UINT32_MAX, kk) ||
      !parseCount(text.substr(slash + 1), UINT32_MAX, nn) || kk < 1 || kk > nn)
    return false;
  k = static_cast<std::size_t>(kk);
  n = static_cast<std::size_t>(nn);
  return true;
}

}  // namespace

// Fills a TestOptions from the command line, then takes one of three ways: merging reports,
// validating, or running the tests. The first two return early, so the checks on option pairs
// further down and the allocator setting concern real runs only.
int testCommand(const std::vector<std::string>& args) {
  // The first list holds the options whose value is read in the loop below, the second the bare
  // switches. A new option needs an entry in the right list, a branch in the loop and a place in
  // the help text.
  const ParsedArguments parsed =
      parseArguments(args,
                     {"--steps", "--program", "--submissions", "--format", "--shard", "--jobs", "--output-limit",
                      "--input-limit", "--playground-url", "--coverage"},
                     {"--record", "--force", "--validate", "--merge", "--check", "--allow-self-modify"});
  if (const auto done = commandPrelude(kTestCommand, parsed, "TESTS", SIZE_MAX)) return *done;
  TestOptions o;
  bool validate = false, merge = false;
  o.paths = parsed.positionals;
  // Repeats are treated by kind: --program adds to a list, a second --submissions is refused, and
  // the other options with a value overwrite what was set before. Only single values are judged
  // here; how options go together is checked after the loop.
  for (const auto& [name, value] : parsed.options) {
    unsigned long long count = 0;
    std::uint64_t bytes = 0;
    // The name and value are copied into n and v because lambdas could not capture structured
    // bindings directly before C++20.
    const auto bad = [&, n = name, v = value](const char* what) {
      return usageError(kTestCommand, n + " needs " + what + ", not '" + v + "'");
    };
    if (name == "--steps") {
      if (!parseCount(value, UINT64_MAX, count)) return bad("a count");
      o.limits.steps = count;
    } else if (name == "--program") {
      if (value.empty()) return usageError(kTestCommand, "--program needs a file name");
      o.programs.push_back(value);
    } else if (name == "--submissions") {
      // One message serves both an empty value and a second folder, since only one folder can be
      // held.
      if (value.empty() || !o.submissionsFolder.empty())
        return usageError(kTestCommand, "--submissions needs one folder");
      o.submissionsFolder = value;
    } else if (name == "--format") {
      const auto format = reportFormatNamed(value);
      if (!format) return bad("text, json, junit, tap, html, gradescope, prairielearn or classroom");
      o.format = *format;
    } else if (name == "--shard") {
      // parseShard writes straight into the options, which is fine because it leaves them alone
      // when it fails.
      if (!parseShard(value, o.shard, o.shards)) return bad("K/N with 1 <= K <= N");
    } else if (name == "--jobs") {
      // Zero is refused apart from the upper limit, which parseCount checks. With at most 4096 the
      // cast to unsigned loses nothing.
      if (!parseCount(value, 4096, count) || count == 0) return bad("a count of 1 to 4096");
      o.jobs = static_cast<unsigned>(count);
    } else if (name == "--output-limit" || name == "--input-limit") {
      // Both limits share the parsing; the conditional on the next line yields the field itself,
      // so the assignment goes to the output or the input limit by name.
      if (!parseByteCount(value, bytes)) return bad("a byte count (digits, then K, M or G if you like)");
      (name == "--output-limit" ? o.limits.outputLimit : o.limits.inputLimit) = bytes;
    } else if (name == "--coverage") {
      if (value.empty()) return usageError(kTestCommand, "--coverage needs a file name");
      o.coverageFile = value;
    } else if (name == "--check") {
      o.check = true;
    } else if (name == "--allow-self-modify") {
      o.allowSelfModify = true;
    } else if (name == "--record") {
      o.record = true;
    } else if (name == "--force") {
      o.force = true;
    } else if (name == "--validate") {
      validate = true;
    } else if (name == "--merge") {
      merge = true;
    } else if (name == "--playground-url") {
      if (!playgroundUrlUsable(value)) return bad("an http, https or file address without '#'");
      o.playgroundUrl = value;
    }
  }
  if (merge) {
    // The one option allowed is --merge itself: "--merge --jobs 2" makes two and is refused, so no
    // option is silently ignored.
    if (parsed.options.size() != 1) return usageError(kTestCommand, "--merge takes the reports alone");
    // With --merge the positional arguments are report files, not tests.
    return mergeCommand(o.paths);
  }
  if (validate) {
    if (o.record) return usageError(kTestCommand, "--validate runs nothing: no --record");
    // The text goes out through a callback that tells whether the write succeeded, here as for
    // runTests below.
    return validateTests(o, [](std::string_view text) { return writeFd(STDOUT_FILENO, text); });
  }
  // These pairs can be judged only after the loop, because options may come in either order:
  // "--force --record" is as good as "--record --force".
  if (o.force && !o.record) return usageError(kTestCommand, "--force goes with --record");
  // Recording writes expected files instead of grading, so the other report formats are refused
  // before any file is touched.
  if (o.record && o.format != ReportFormat::Text) return usageError(kTestCommand, "--record reports as text only");
  if (o.allowSelfModify && !o.check) return usageError(kTestCommand, "--allow-self-modify goes with --check");
  if (o.record && !o.coverageFile.empty()) return usageError(kTestCommand, "--coverage goes with a test run, not --record");
  // Each run allocates and frees its machine and buffers: without this the
  // allocator hands the freed memory back to the system after every run, and
  // the threads then queue in the kernel to fault it in again. The same for
  // the blocks of up to 1 MiB that making a program ready takes (mapped and
  // unmapped for each submission otherwise, every unmapping a stop for all
  // the threads); larger ones (big inputs and outputs) are still handed back.
  keepFreedMemoryForReuse();
  // Two kinds of message can come back: refused is printed as it stands, while usage is passed to
  // usageError with the command's information. Keep them apart when adding a new error.
  std::string usage, refused;
  const int status =
      runTests(o, [](std::string_view text) { return writeFd(STDOUT_FILENO, text); }, usage, &refused);
  // Looked at before the status, so a refusal gives the usage status whatever runTests returned.
  if (!refused.empty()) {
    writeFd(STDERR_FILENO, refused);
    return kStatusUsage;
  }
  // The usage text is used for this status only; other results are handed back unchanged as the
  // exit status.
  if (status == kStatusUsage) return usageError(kTestCommand, usage);
  return status;
}

}  // namespace decmach::tools
