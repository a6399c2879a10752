// decmach-tools trace as a process: decmach's dialogue on standard output, the
// trace and the dump on standard error, the step limit and breakpoints.
#ifdef DECMACH_TOOLS_BINARY

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "tests/support/examples.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

namespace fs = std::filesystem;

// Assembles `source` into a program text in `dir`.
std::string program(const TempDir& dir, const std::string& source, const std::string& name = "p.txt") {
  const tools::Assembly a = tools::assemble(source);
  EXPECT_TRUE(a.ok()) << tools::formatDiagnostics(a.errors, name);
  return dir.write(name, tools::formatProgramText(a.memory));
}

ProcessResult trace(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), {DECMACH_TOOLS_BINARY, "trace"});
  ProcessOptions options;
  options.input = input;
  return runProcess(args, options);
}

std::size_t traceLines(const std::string& err) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < err.size() && err.compare(at, 3, "-- ") != 0 && err.compare(at, 13, "decmach-tools") != 0;
       at = err.find('\n', at) + 1)
    ++n;
  return n;
}

TEST(ToolsTrace, ExamplesRunAsUnderDecmach) {
  for (const fs::path& dir : exampleDirs()) {
    SCOPED_TRACE(dir.string());
    const ExampleCase c = exampleCase(dir);
    const ProcessResult r = trace({(dir / "program.txt").string()}, c.input);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find("-- state: halted\n"), std::string::npos);
    // One trace line per instruction the dump counts.
    const std::size_t counted = r.err.find("instructions executed: " + std::to_string(traceLines(r.err)) + "\n");
    EXPECT_NE(counted, std::string::npos) << r.err.substr(r.err.find("instructions executed"));
  }
}

TEST(ToolsTrace, LinesShowStepPcWordInstructionAccAndSp) {
  TempDir dir;
  const std::string p = program(dir, "Call ReadNumber\nPush\nCall PrintNumber\nword 99000\n");
  const ProcessResult r = trace({p}, "-12\n");
  EXPECT_EQ(r.out, "-12Fatal Error:  Bad Opcode line 3\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find("-- state")),
            "     1  000   16950  Call ReadNumber       acc=-12 sp=900\n"
            "     2  001   18000  Push                  acc=-12 sp=899  [899] <- -12\n"
            "     3  002   16900  Call PrintNumber      acc=-12 sp=899\n"
            "     4  003   99000  invalid               acc=-12 sp=899\n");
  // A fetch outside memory is a step of its own.
  const ProcessResult outside = trace({program(dir, "Jump 950\n")});
  EXPECT_EQ(outside.out, "Fatal Error:  Bad Address line 950\n");
  EXPECT_EQ(outside.err.substr(0, outside.err.find("-- state")),
            "     1  000   12950  Jump 950              acc=0 sp=900\n"
            "     2  950       -  (outside memory)      acc=0 sp=900\n");
}

TEST(ToolsTrace, StepLimitRunsExactlyNSteps) {
  TempDir dir;
  // LoadImmediate, then WriteChar and Jump for ever: step 2k writes the k-th A.
  const std::string p = program(dir, "LoadImmediate 65\nloop: WriteChar\nJump loop\n");
  for (int n : {1, 2, 3, 4, 5, 1000}) {
    SCOPED_TRACE(n);
    const ProcessResult r = trace({p, "--steps", std::to_string(n)});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, std::string(static_cast<std::size_t>(n / 2), 'A'));
    EXPECT_EQ(traceLines(r.err), static_cast<std::size_t>(n));
    EXPECT_NE(r.err.find("decmach-tools trace: stopped after " + std::to_string(n) + (n == 1 ? " step:" : " steps:")),
              std::string::npos);
    EXPECT_NE(r.err.find("instructions executed: " + std::to_string(n) + "\n"), std::string::npos);
  }
  // A run that halts within the limit keeps decmach's status.
  const std::string halts = program(dir, "LoadImmediate 65\nWriteChar\nHalt\n", "h.txt");
  EXPECT_EQ(trace({halts, "--steps=3"}).status, 0);
  EXPECT_EQ(trace({halts, "--steps", "2"}).status, 3);
  const std::string faults = program(dir, "Pop\n", "f.txt");
  EXPECT_EQ(trace({faults, "--steps", "1"}).status, 1);
}

// Without --steps an endless loop stops after 10 million steps, and says how
// to raise the budget; --steps 0 lifts it, and the largest count is taken.
TEST(ToolsTrace, DefaultBudgetStopsAnEndlessLoop) {
  // Ten million trace lines go to the null device, never to a file.
  struct stat null {};
  if (::stat("/dev/null", &null) != 0 || !S_ISCHR(null.st_mode)) GTEST_SKIP() << "/dev/null is no device";
  TempDir dir;
  const std::string endless = program(dir, "loop: Jump loop\n");
  const ProcessResult r = trace({endless, "--trace-file", "/dev/null"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.substr(0, r.err.find("-- state")),
            "decmach-tools trace: stopped after 10000000 steps: the step budget ran out (--steps N "
            "raises it, --steps 0 lifts it); the next instruction is at 000\n");
  // Counting down from 1500 takes 4 steps a round: 6001 steps with the Halt,
  // more than a budget of 5000.
  const std::string counts = program(dir,
                                     "loop: Load n\nSubtract one\nStore n\nJumpIfPositive loop\nHalt\n"
                                     "n: word 1500\none: word 1\n",
                                     "c.txt");
  for (const std::string steps : {"0", "18446744073709551615"}) {
    const ProcessResult all = trace({counts, "--steps", steps, "--trace-file", "/dev/null"});
    EXPECT_EQ(all.status, 0) << steps;
    EXPECT_NE(all.err.find("instructions executed: 6001\n"), std::string::npos) << all.err;
  }
  EXPECT_EQ(trace({counts, "--steps", "5000", "--trace-file", "/dev/null"}).status, 3);
}

TEST(ToolsTrace, BreakpointStopsBeforeTheInstruction) {
  TempDir dir;
  const std::string p = program(dir,
                                "LoadImmediate 72\n"
                                "WriteChar\n"
                                "mid: LoadImmediate 105\n"
                                "WriteChar\n"
                                "Halt\n");
  ProcessResult r = trace({p, "--break", "2"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "H");
  EXPECT_EQ(traceLines(r.err), 2u);
  EXPECT_NE(r.err.find("decmach-tools trace: stopped at the breakpoint at 002 after 2 steps\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("\npc  2\n"), std::string::npos);

  // The first breakpoint reached wins; one at 0 stops before anything runs.
  r = trace({p, "--break", "3", "--break=1"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("breakpoint at 001 after 1 step\n"), std::string::npos);
  r = trace({p, "--break", "0"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(traceLines(r.err), 0u);
  // One that is never reached changes nothing.
  r = trace({p, "--break", "899"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Hi");
}

TEST(ToolsTrace, DumpShowsRegistersStackMemoryAndCounts) {
  TempDir dir;
  const std::string p = program(dir,
                                "LoadImmediate 7\n"
                                "Push\n"
                                "LoadImmediate 8\n"
                                "Push\n"
                                "loop: Jump loop\n"
                                "word -3\n");
  const ProcessResult r = trace({p, "--steps", "10", "--trace-file", dir.path() + "/trace.txt"});
  EXPECT_EQ(r.status, 3);
  // With a trace file, standard error holds only the stop line and the dump.
  EXPECT_EQ(r.err,
            "decmach-tools trace: stopped after 10 steps: the step budget ran out (--steps N raises "
            "it, --steps 0 lifts it); the next instruction is at 004\n"
            "-- state: stopped at the step limit\n"
            "pc  4\n"
            "acc 8\n"
            "sp  898\n"
            "stack, top first:\n"
            "  898: 8\n"
            "  899: 7\n"
            "memory, non-zero words:\n"
            "  000: 3007         LoadImmediate 7\n"
            "  001: 18000        Push\n"
            "  002: 3008         LoadImmediate 8\n"
            "  003: 18000        Push\n"
            "  004: 12004        Jump 4\n"
            "  005: -3           Halt -3\n"
            "  898: 8            Halt 8\n"
            "  899: 7            Halt 7\n"
            "instructions executed: 10\n"
            "  LoadImmediate   2\n"
            "  Jump            6\n"
            "  Push            2\n");
  EXPECT_EQ(traceLines(readFile(dir.path() + "/trace.txt")), 10u);

  const ProcessResult fault = trace({program(dir, "LoadImmediate 1\nDivide 5\n", "d.txt")});
  EXPECT_EQ(fault.out, "Fatal Error:  Divide By Zero line 1\n");
  EXPECT_NE(fault.err.find("-- state: ended by the fault Divide By Zero\n"), std::string::npos);
}

// A source is assembled on the fly (named .s or not), its warnings shown;
// the dump names the word that ended the run and shows data as data.
TEST(ToolsTrace, ASourceIsTracedAndTheDumpSpeaksOfIt) {
  TempDir dir;
  const std::string source =
      "start: Call ReadNumber\n Push\n Pop\n Call PrintNumber\n Pop\n Halt\ncount: word 4\nmsg: string \"hi\"\n";
  for (const char* name : {"r.s", "r"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.write(name, source);
    const ProcessResult r = trace({path}, "7\n");
    EXPECT_EQ(r.out, "7Fatal Error:  Stack Underflow line 4\n");
    EXPECT_EQ(r.status, 1);
    const std::string n = name;
    EXPECT_NE(r.err.find("     5  004   19000  Pop                   acc=7 sp=900  ; start+4 (" + n + ":5)\n" + n +
                         ":5: fault: Stack Underflow at 004 start+4\n"
                         "-- state: ended by the fault Stack Underflow\n"
                         "pc  5  start+5 (" + n + ":6)\n"
                         "stopped at 004 start+4 (" + n + ":5): Stack Underflow\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("  004: 19000        Pop\n"
                         "  006: 4\n"
                         "  007: 104          'h'\n"
                         "  008: 105          'i'\n"
                         "  899: 3            Halt 3\n"),  // a word no statement placed: as the machine reads it
              std::string::npos)
        << r.err;
  }
  const ProcessResult halted = trace({dir.write("w.s", "Load 5\n")});
  EXPECT_EQ(halted.status, 0);
  EXPECT_EQ(halted.err.substr(0, halted.err.find('\n')),
            dir.path() + "/w.s:1:1: warning: execution can run past this instruction into empty memory at 001");
  EXPECT_NE(halted.err.find("pc  2\nstopped at 001: Halt\n"), std::string::npos) << halted.err;
}

TEST(ToolsTrace, LoadFailuresAndUsage) {
  TempDir dir;
  // As decmach: the message on standard output and status 1; a missing file
  // still runs the empty memory (one Halt).
  ProcessResult r = trace({dir.path() + "/missing.txt"});
  EXPECT_EQ(r.out, "Could not open file.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("instructions executed: 1\n"), std::string::npos);
  r = trace({dir.write("bad.txt", "000: 1\n\n001: 2\n")});
  EXPECT_EQ(r.out, "Bad address in file at line 2.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // An assembler source with errors is refused with them, before anything runs.
  const std::string source = dir.write("p.s", "start: Hlat\n");
  r = trace({source});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, source + ":1:8: error: unknown mnemonic or directive 'Hlat'; did you mean 'Halt'?\n"
                            "start: Hlat\n"
                            "       ^~~~\n");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"p.txt", "--steps"}, {"p.txt", "--steps", "x"}, {"p.txt", "--steps", "-1"},
           {"p.txt", "--steps", "18446744073709551616"}, {"p.txt", "--steps", "99999999999999999999"},
           {"p.txt", "--break", "900"}, {"p.txt", "--break", ""}, {"p.txt", "--break", "nolabel"},
           {"p.txt", "--trace-file="}, {"p.txt", "--trace-file", ""}, {"p.txt", "q.txt"},
           {"p.txt", "--bogus"}}) {
    r = trace(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
    EXPECT_NE(r.err.find("usage: decmach-tools trace PROGRAM"), std::string::npos);
  }
  // A trace file that cannot be opened stops before the run; one that fills up is reported.
  const std::string p = program(dir, "LoadImmediate 72\nWriteChar\nHalt\n");
  r = trace({p, "--trace-file", dir.path() + "/no/such/dir/trace.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot write"), std::string::npos);
  if (fs::exists("/dev/full")) {
    r = trace({p, "--trace-file", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "H");
    EXPECT_NE(r.err.find("could not be written in full"), std::string::npos);
  }

  r = trace({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--break LOCATION"), std::string::npos);
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
