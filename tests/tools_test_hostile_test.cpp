// `test` under hostile test folders: endless and enormous output, FIFOs and
// devices where files belong, huge inputs, names that would forge report
// lines, and a process that may not start threads.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/test_tree.h"
#include "tools/test_runner/test_driver.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::ChildProcess;
using decmach::testing::ProcessResult;
using decmach::testing::runProcess;
using decmach::testing::TempDir;
using decmach::testing::writeFiles;

constexpr const char* kEcho = "Call ReadNumber\nCall PrintNumber\nHalt\n";

#ifdef DECMACH_TOOLS_BINARY
// The sanitizer options of this process with one more.
std::string asanOptions(const std::string& more) {
  const char* own = std::getenv("ASAN_OPTIONS");
  return own != nullptr && *own != '\0' ? std::string(own) + ":" + more : more;
}

TEST(ToolsTestHostile, OutputIsComparedAsItComesNotKept) {
  // 198 MB of output from PrintString: kept whole it would show in the
  // process's memory; compared as it comes, memory stays within a few
  // megabytes of what the same program takes to write one string (the
  // process's own size, large in a sanitizer build), and the report shows
  // where the output went on past the expected bytes. (A sanitizer build
  // keeps freed blocks for a while: its quarantine is made small.)
  TempDir tmp;
  const auto program = [](int count) {
    return "loop: LoadImmediate text\nCall PrintString\nLoad count\nSubtract one\nStore count\nJumpIfPositive loop\n"
           "Halt\ncount: word " + std::to_string(count) + "\none: word 1\norg 99\ntext: string \"" +
           std::string(790, 'x') + "\"\n";
  };
  writeFiles(tmp.path(), {{"big/program.s", program(250000)}, {"big/expected", "xxxxx"},
                          {"small/program.s", program(1)}, {"small/expected", "xxxxx"}});
  const auto command = [&](const std::string& test) {
    return std::vector<std::string>{"/usr/bin/env", "ASAN_OPTIONS=" + asanOptions("quarantine_size_mb=4"),
                                    DECMACH_TOOLS_BINARY, "test", "--jobs", "1", "--output-limit", "1G",
                                    "--steps", "100000000", tmp.path() + "/" + test};
  };
  // The largest child so far is this one under ctest, which runs each test in
  // a process of its own (run with other tests, the bound is only looser).
  EXPECT_EQ(runProcess(command("small")).status, 1);
  struct rusage own {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &own), 0);
  const long baseKb = own.ru_maxrss;
  ChildProcess child(command("big"));
  long peakKb = 0;
  while (!child.waitForOutput("failed\n", std::chrono::milliseconds(20)) && child.peakRssKb() >= 0)
    peakKb = std::max(peakKb, child.peakRssKb());
  const ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("/big (1500001 steps): output goes on after the 5 expected bytes (line 1, column 6)\n"),
            std::string::npos) << r.out;
  EXPECT_GT(peakKb, 0);
  EXPECT_GT(baseKb, 0);
  EXPECT_LT(peakKb, baseKb + 32 * 1024) << "one string: " << baseKb << " KiB";
  RecordProperty("peakRssKb", static_cast<int>(peakKb));
}

TEST(ToolsTestHostile, OnlyRegularFilesAreOpened) {
  TempDir tmp;
  const fs::path root = tmp.path();
  for (const char* name : {"fifo_input", "fifo_expected", "fifo_program", "zero_input"})
    writeFiles(root / name, {{"program.s", kEcho}, {"input", "3"}, {"expected", "3"}});
  for (const auto& [folder, file] : {std::pair{"fifo_input", "input"}, {"fifo_expected", "expected"},
                                     {"fifo_program", "program.txt"}}) {
    const fs::path path = root / folder / file;
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  fs::remove(root / "zero_input/input");
  fs::create_symlink("/dev/zero", root / "zero_input/input");
  ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "test", root.string()});
  EXPECT_EQ(r.status, 1);
  const std::string s = root.string();
  EXPECT_EQ(r.out,
            "FAIL " + s + "/fifo_expected: malformed case: expected is not a regular file\n"
            "FAIL " + s + "/fifo_input: malformed case: input is not a regular file\n"
            "FAIL " + s + "/fifo_program: malformed case: program.txt is not a regular file\n"
            "FAIL " + s + "/zero_input: malformed case: input is not a regular file\n"
            "0 passed, 4 failed\n");
  // Recording writes only regular files: a FIFO as the expected file would block.
  r = runProcess({DECMACH_TOOLS_BINARY, "test", "--record", "--force", (root / "fifo_expected").string()});
  EXPECT_EQ(r.out, "FAIL " + s + "/fifo_expected (3 steps): expected is not a regular file\n0 recorded, 1 failed\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ToolsTestHostile, EachResultIsReportedOnceItAndThoseBeforeItAreDone) {
  // The second test never halts (its budget is all but endless): the first
  // one's line must come while it runs.
  TempDir tmp;
  writeFiles(tmp.path(), {{"a/program.s", kEcho}, {"a/expected", "0"},
                          {"b/program.s", "loop: Jump loop\n"}, {"b/expected", ""}});
  ChildProcess child({DECMACH_TOOLS_BINARY, "test", "--steps", "1000000000000000000", tmp.path()});
  EXPECT_TRUE(child.waitForOutput("ok " + tmp.path() + "/a (3 steps)\n", std::chrono::seconds(20))) << child.output();
}

TEST(ToolsTestHostile, InputsPastTheLimitMakeTheCaseMalformed) {
  TempDir tmp;
  const fs::path root = tmp.path();
  writeFiles(root, {{"huge/program.s", kEcho}, {"huge/expected", "0"}, {"huge/input", ""},
                    {"small/program.s", kEcho}, {"small/two.in", std::string(60, ' ') + "1"}, {"small/two.out", "0"},
                    {"small/three.in", "1"}, {"small/three.out", std::string(60, '1')}});
  fs::resize_file(root / "huge/input", (64u << 20) + 1);  // sparse: no disk used
  ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "test", (root / "huge").string()});
  EXPECT_EQ(r.out, "FAIL " + (root / "huge").string() + ": malformed case: input is larger than the limit of "
                   "67108864 bytes\n0 passed, 1 failed\n");
  r = runProcess({DECMACH_TOOLS_BINARY, "test", "--input-limit", "50", (root / "small").string()});
  EXPECT_NE(r.out.find("/small/three: malformed case: three.out is larger than the limit of 50 bytes\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/small/two: malformed case: two.in is larger than the limit of 50 bytes\n"),
            std::string::npos) << r.out;
}

TEST(ToolsTestHostile, NamesCannotForgeReportLines) {
  TempDir tmp;
  const fs::path root = tmp.path();
  const std::string evil = "x\nok forged (1 step)\n\x1b[2J\\";
  writeFiles(root / "t" / evil, {{"program.s", kEcho}, {"expected", "1"}});
  writeFiles(root / "t" / "bad\xff#utf8", {{"program.s", kEcho}, {"expected", "0"}});
  ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "test", (root / "t").string()});
  const std::string t = (root / "t").string();
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "ok " + t + "/bad\\xff#utf8 (3 steps)\n");
  EXPECT_NE(r.out.find("FAIL " + t + "/x\\nok forged (1 step)\\n\\x1b[2J\\\\ (3 steps): output differs"),
            std::string::npos) << r.out;
  for (const char* format : {"json", "junit"}) {
    r = runProcess({DECMACH_TOOLS_BINARY, "test", "--format", format, t});
    const ProcessResult parsed = runProcess(
        {"/usr/bin/env", "python3", "-c",
         std::string(format) == "json"
             ? "import json, sys\nfor t in json.load(sys.stdin)['submissions'][0]['tests']: print(t['name'].split('/t/', 1)[1])"
             : "import sys, xml.etree.ElementTree as E\n"
               "for c in E.parse(sys.stdin).getroot().iter('testcase'): print(c.get('name').split('/t/', 1)[1])"},
        decmach::testing::withInput(r.out));
    EXPECT_EQ(parsed.status, 0) << parsed.err << r.out;
    EXPECT_EQ(parsed.out, "bad\\xff#utf8\nx\\nok forged (1 step)\\n\\x1b[2J\\\\\n") << format;
  }
}

TEST(ToolsTestHostile, NoThreadsMeansOneThreadNotAnAbort) {
  // A user with a process limit of 1 cannot start a thread at all (nor can
  // a sanitizer build's leak check, which is left out).
#ifdef DECMACH_TESTS_UNDER_EMULATOR
  GTEST_SKIP() << "the emulator starts threads of its own";
#endif
  TempDir tmp;
  writeFiles(tmp.path(), {{"a/program.s", kEcho}, {"a/expected", "0"}, {"b/program.s", kEcho}, {"b/expected", "0"}});
  fs::permissions(tmp.path(), fs::perms::all);
  const TempDir bin;
  std::string why;
  const std::string tools = copyForAnotherUser(DECMACH_TOOLS_BINARY, bin, why);
  if (tools.empty()) GTEST_SKIP() << why;
  const ProcessResult r =
      runProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/prlimit",
                  "--nproc=1", "/usr/bin/env", "ASAN_OPTIONS=" + asanOptions("detect_leaks=0"), tools,
                  "test", "--jobs", "8", tmp.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("2 passed, 0 failed\n")) << r.out;
}
// AddressSanitizer, as g++ and clang say it is on.
#if defined(__SANITIZE_ADDRESS__)
#define DECMACH_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECMACH_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef DECMACH_ADDRESS_SANITIZER
TEST(ToolsTestHostile, NoMemoryLeftIsAReportOrAMessageNeverAnAbort) {
  // Under address-space limits from "too small to start a thread" up: runs
  // that find no memory are malformed cases; when not even the report fits,
  // a message; the status is 1 either way. (A sanitizer build reserves far
  // more address space than these limits.)
#ifdef DECMACH_TESTS_UNDER_EMULATOR
  GTEST_SKIP() << "the emulator needs more address space than these limits leave";
#endif
  TempDir tmp;
  for (int t = 0; t < 10; ++t)
    writeFiles(tmp.path(), {{"tests/" + std::to_string(t) + ".in", std::to_string(t)},
                            {"tests/" + std::to_string(t) + ".out", std::to_string(t)}});
  for (int s = 0; s < 30; ++s) writeFiles(tmp.path(), {{"subs/" + std::to_string(s) + ".s", kEcho}});
  for (int kb = 30000; kb <= 240000; kb += 15000) {
    SCOPED_TRACE(kb);
    const ProcessResult r =
        runProcess({"/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + " && exec " DECMACH_TOOLS_BINARY
                    " test --submissions " + tmp.path() + "/subs " + tmp.path() + "/tests"});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_TRUE(r.status == 0 || (r.status == 1 && (r.out.find("malformed case: out of memory") != std::string::npos ||
                                                    r.err == "decmach-tools: out of memory\n")))
        << r.status << r.err << r.out.substr(0, 400);
  }
}
#endif

#endif  // DECMACH_TOOLS_BINARY

TEST(ToolsTestHostile, ThreadsThatCannotStartLeaveTheOthersToDoTheWork) {
  TempDir tmp;
  for (int i = 0; i < 40; ++i)
    writeFiles(tmp.path(), {{"t/program.s", kEcho}, {"t/" + std::to_string(i) + ".in", std::to_string(i)},
                            {"t/" + std::to_string(i) + ".out", std::to_string(i % 7 == 0 ? 0 : i)}});
  TestOptions o;
  o.paths = {tmp.path() + "/t"};
  o.jobs = 1;
  const auto run = [&o] {
    std::string out, usage;
    runTests(o, [&out](std::string_view text) { out += text; return true; }, usage);
    return out;
  };
  const std::string alone = run();
  EXPECT_TRUE(alone.ends_with("35 passed, 5 failed\n")) << alone;
  o.jobs = 6;
  for (int startable : {0, 1, 3}) {
    SCOPED_TRACE(startable);
    int started = 0;
    o.startThread = [&started, startable](std::function<void()> body) {
      if (started == startable) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(body));
    };
    EXPECT_EQ(run(), alone);
  }
}

}  // namespace
}  // namespace decmach::tools
