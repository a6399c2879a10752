// decmach-tools trace at its edges: what the trace lines add (memory writes,
// failed reads, places from the notes), locations on the command line, and
// the process under hostile files, descriptors and signals.
#ifdef DECMACH_TOOLS_BINARY

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assembler/assembler.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

using std::chrono::seconds;

// Assembles `source` into a program text in `dir`, with its notes when the
// source is given a name.
std::string program(const TempDir& dir, const std::string& source, const std::string& sourceName = "") {
  const tools::Assembly a = tools::assemble(source);
  EXPECT_TRUE(a.ok()) << tools::formatDiagnostics(a.errors, "source");
  const std::string text = sourceName.empty() ? tools::formatProgramText(a.memory)
                                              : tools::formatProgramText(a.memory, tools::debugInfoOf(a, sourceName));
  return dir.write("p.txt", text);
}

std::vector<std::string> traceArgs(std::vector<std::string> args) {
  args.insert(args.begin(), {DECMACH_TOOLS_BINARY, "trace"});
  return args;
}

ProcessResult trace(std::vector<std::string> args, const std::string& input = "") {
  return runProcess(traceArgs(std::move(args)), withInput(input));
}

// The trace lines, without the dump.
std::string lines(const std::string& err) { return err.substr(0, err.find("-- state")); }

TEST(TraceEdges, LinesShowMemoryWritesAndFailedReads) {
  TempDir dir;
  const std::string p = program(dir,
                                "LoadImmediate 5\n"
                                "Store 50\n"          // [050] <- 5
                                "LoadImmediate 7\n"
                                "StoreIndirect 51\n"  // memory[51] is 60: [060] <- 7
                                "Push\n"              // [899] <- 7
                                "Call sub\n"          // [898] <- 5, the Call's address
                                "LoadImmediate 70\n"
                                "Call ReadString\n"   // [070] <- "a\\tb\""
                                "Call ReadNumber\n"   // the end of input
                                "Call ReadNumber\n"   // over since then
                                "Halt\n"
                                "sub: Return\n"
                                "org 51\n"
                                "word 60\n");
  const ProcessResult r = trace({p}, "\na\tb\"\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.err),
            "     1  000    3005  LoadImmediate 5       acc=5 sp=900\n"
            "     2  001    4050  Store 50              acc=5 sp=900  [050] <- 5\n"
            "     3  002    3007  LoadImmediate 7       acc=7 sp=900\n"
            "     4  003    5051  StoreIndirect 51      acc=7 sp=900  [060] <- 7\n"
            "     5  004   18000  Push                  acc=7 sp=899  [899] <- 7\n"
            "     6  005   16011  Call 11               acc=7 sp=898  [898] <- 5\n"
            "     7  011   17000  Return                acc=7 sp=899\n"
            "     8  006    3070  LoadImmediate 70      acc=70 sp=899\n"
            "     9  007   16975  Call ReadString       acc=70 sp=899  [070] <- \"a\\x09b\\\"\"\n"
            "    10  008   16950  Call ReadNumber       acc=70 sp=899  ReadNumber failed: end of input\n"
            "    11  009   16950  Call ReadNumber       acc=70 sp=899  ReadNumber failed: input over since an earlier read\n"
            "    12  010       0  Halt                  acc=70 sp=899\n");

  // A faulting store writes nothing; a number out of range and a line too
  // long fail in their own ways.
  const ProcessResult fault = trace({program(dir, "LoadImmediate 1\nStoreIndirect 9\nHalt\norg 9\nword 950\n")});
  EXPECT_EQ(fault.out, "Fatal Error:  Bad Address line 1\n");
  EXPECT_EQ(lines(fault.err),
            "     1  000    3001  LoadImmediate 1       acc=1 sp=900\n"
            "     2  001    5009  StoreIndirect 9       acc=1 sp=900\n");
  const std::string reads = program(dir, "Call ReadNumber\nLoadImmediate 0\nCall ReadString\nHalt\n");
  ProcessResult r2 = trace({reads}, "99999999999\n");
  EXPECT_NE(r2.err.find("Call ReadNumber       acc=0 sp=900  ReadNumber failed: no number in range\n"),
            std::string::npos)
      << r2.err;
  r2 = trace({reads}, "1\n" + std::string(1000, 'x') + "\n");
  // The line's first 899 characters are stored; the shown string is cut.
  EXPECT_NE(r2.err.find("[000] <- \"" + std::string(40, 'x') + "\"...  ReadString failed: line longer than 899 characters\n"),
            std::string::npos)
      << lines(r2.err);
}

// With the notes of asm: each line says where its instruction stands, a
// breakpoint may be a label, label+N or FILE:LINE, the stop line and the
// dump name the place, and a fault names its source line on standard error
// while standard output stays exactly decmach's.
TEST(TraceEdges, NotesNameTheAddresses) {
  TempDir dir;
  const std::string source =
      "start:  LoadImmediate 3\n"  // 1
      "loop:   Subtract one\n"     // 2
      "        JumpIfPositive loop\n"
      "        Divide zero\n"       // 4
      "        Halt\n"
      "one:    word 1\n"
      "zero:   word 0\n";
  const std::string p = program(dir, source, "count.s");
  const ProcessResult r = trace({p});
  EXPECT_EQ(r.out, "Fatal Error:  Divide By Zero line 3\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "     1  000    3003  LoadImmediate 3       acc=3 sp=900  ; start (count.s:1)\n");
  // Operands that address a word or jump name its label.
  EXPECT_NE(r.err.find("     2  001    7005  Subtract 5 (one)      acc=2 sp=900  ; loop (count.s:2)\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("  13001  JumpIfPositive 1 (loop)  acc=2 sp=900  ; loop+1 (count.s:3)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  ; loop+1 (count.s:3)\n"), std::string::npos);
  EXPECT_NE(r.err.find("count.s:4: fault: Divide By Zero at 003 loop+2\n"), std::string::npos) << r.err;

  for (const std::string at : {"loop+1", "count.s:3", "2"}) {
    SCOPED_TRACE(at);
    const ProcessResult b = trace({p, "--break", at});
    EXPECT_EQ(b.status, 3);
    EXPECT_NE(b.err.find("decmach-tools trace: stopped at the breakpoint at 002 loop+1 (count.s:3) after 2 steps\n"),
              std::string::npos)
        << b.err;
    EXPECT_NE(b.err.find("\npc  2  loop+1 (count.s:3)\n"), std::string::npos);
  }
  const ProcessResult unknown = trace({p, "--break", "nowhere"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("cannot use --break nowhere"), std::string::npos);
}

// The trace file is opened (and emptied) before the program loads: naming
// the program itself, by any path, is refused and leaves it as it was.
TEST(TraceEdges, TraceFileThatIsTheProgram) {
  TempDir dir;
  const std::string p = program(dir, "LoadImmediate 72\nWriteChar\nHalt\n");
  const std::string text = readFile(p);
  ::symlink(p.c_str(), (dir.path() + "/link").c_str());
  ::link(p.c_str(), (dir.path() + "/hard").c_str());
  for (const std::string& other : {p, dir.path() + "/./p.txt", dir.path() + "/link", dir.path() + "/hard"}) {
    const ProcessResult r = trace({p, "--trace-file", other});
    EXPECT_EQ(r.status, 2) << other;
    EXPECT_NE(r.err.find("is the program file"), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(p), text);
  }
}

// A trace that is lost is a failure, as lost output is: on standard error as
// on a trace file.
TEST(TraceEdges, TraceThatCannotBeWritten) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string p = program(dir, "LoadImmediate 72\nWriteChar\nHalt\n");
  ProcessOptions options;
  options.stderrPath = "/dev/full";
  const ProcessResult r = runProcess(traceArgs({p}), options);
  EXPECT_EQ(r.out, "H");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
}

// A file-size limit cuts the trace file short: the program runs on to its
// end, its output complete, and the lost trace is reported (status 1). A
// FIFO as the program or as the trace file is read or written like a file.
TEST(TraceEdges, FileSizeLimitAndFifos) {
  TempDir dir;
  const std::string p = program(dir, "loop: LoadImmediate 65\nWriteChar\nLoad n\nSubtract one\nStore n\n"
                                     "JumpIfPositive loop\nHalt\nn: word 300\none: word 1\n");
  ProcessOptions options;
  options.limits = {{RLIMIT_FSIZE, 4096}};
  const ProcessResult r = runProcess(traceArgs({p, "--trace-file", dir.path() + "/trace.txt"}), options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(300, 'A'));
  EXPECT_NE(r.err.find("could not be written in full"), std::string::npos);
  EXPECT_NE(r.err.find("-- state: halted"), std::string::npos);

  const std::string programFifo = dir.path() + "/program.fifo";
  const std::string traceFifo = dir.path() + "/trace.fifo";
  ASSERT_EQ(::mkfifo(programFifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(traceFifo.c_str(), 0600), 0);
  const std::string text = readFile(p);
  std::string traced;
  std::thread writer([&] {
    const int fd = ::open(programFifo.c_str(), O_WRONLY);
    if (fd >= 0) {
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    }
  });
  std::thread reader([&] { traced = readFile(traceFifo); });
  const ProcessResult viaFifos = trace({programFifo, "--trace-file", traceFifo});
  writer.join();
  reader.join();
  EXPECT_EQ(viaFifos.status, 0);
  EXPECT_EQ(viaFifos.out, std::string(300, 'A'));
  EXPECT_EQ(std::count(traced.begin(), traced.end(), '\n'), 6 * 300 + 1);
}

// With standard output closed, the trace file must not take its descriptor:
// the program's output is lost as under decmach (status 1) and the trace
// file holds only trace lines.
TEST(TraceEdges, ClosedStandardDescriptorsStayClosed) {
  TempDir dir;
  const std::string p = program(dir, "LoadImmediate 72\nWriteChar\nHalt\n");
  const std::string traceFile = dir.path() + "/trace.txt";
  for (const bool inputToo : {false, true}) {
    ProcessOptions options;
    options.closeOutput = true;
    options.closeInput = inputToo;
    const ProcessResult r = runProcess(traceArgs({p, "--trace-file", traceFile}), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(readFile(traceFile),
              "     1  000    3072  LoadImmediate 72      acc=72 sp=900\n"
              "     2  001   11000  WriteChar             acc=72 sp=900\n"
              "     3  002       0  Halt                  acc=72 sp=900\n");
  }
  // Standard error closed: the trace and the dump are lost, the run is not.
  ProcessOptions options;
  options.closeError = true;
  const ProcessResult r = runProcess(traceArgs({p}), options);
  EXPECT_EQ(r.out, "H");
  EXPECT_EQ(r.status, 1);
}

// An ending signal, while the program computes or while it waits for
// input: the output so far, the trace lines so far, a line that says what
// happened and the dump, then the end by that signal.
TEST(TraceEdges, EndingSignalsWriteTheTraceAndTheDump) {
  TempDir dir;
  // Endless, with no limit; the trace goes to standard error, whose pipe
  // fills while the test sleeps, so the signal may find the tracer blocked
  // in a write of its own.
  const std::string endless = program(dir, "LoadImmediate 65\nWriteChar\nloop: Jump loop\n");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ChildProcess child(traceArgs({endless, "--steps", "0"}));
    // Once the trace has begun (a slow start, under the sanitizers on a
    // loaded machine, must not meet the signal first), then a while more.
    ASSERT_TRUE(child.waitForErrorBytes(seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.signal(sig);
    const ProcessResult r = child.finish();
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.out, "A");
    // The last trace line is whole, and its step is the last one counted.
    const std::size_t stop = r.err.find("decmach-tools trace: interrupted by SIG");
    ASSERT_NE(stop, std::string::npos) << r.err.substr(r.err.size() > 500 ? r.err.size() - 500 : 0);
    const std::size_t last = r.err.rfind('\n', stop - 2) + 1;
    const std::string lastLine = r.err.substr(last, stop - last);
    const std::string step = lastLine.substr(lastLine.find_first_not_of(' '), lastLine.find("  0") - lastLine.find_first_not_of(' '));
    EXPECT_EQ(lastLine, std::string(step.size() < 6 ? 6 - step.size() : 0, ' ') + step +
                            "  002   12002  Jump 2                acc=65 sp=900\n");
    EXPECT_NE(r.err.find("-- state: interrupted\npc  2\n", stop), std::string::npos);
    EXPECT_NE(r.err.find("instructions executed: " + step + "\n", stop), std::string::npos);
  }

  // Waiting for input: the read never happens; its instruction is the next.
  const std::string waits = program(dir, "LoadImmediate 63\nWriteChar\nReadChar\nHalt\n");
  ChildProcess child(traceArgs({waits}));
  ASSERT_TRUE(child.waitForOutput("?", seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(seconds(20)));
  const ProcessResult r = child.finish();
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, "?");
  EXPECT_EQ(r.err,
            "     1  000    3063  LoadImmediate 63      acc=63 sp=900\n"
            "     2  001   11000  WriteChar             acc=63 sp=900\n"
            "decmach-tools trace: interrupted by SIGTERM after 2 steps; the next instruction is at 002\n"
            "-- state: interrupted\n"
            "pc  2\n"
            "acc 63\n"
            "sp  900\n"
            "stack: empty\n"
            "memory, non-zero words:\n"
            "  000: 3063         LoadImmediate 63\n"
            "  001: 11000        WriteChar\n"
            "  002: 10000        ReadChar\n"
            "instructions executed: 2\n"
            "  LoadImmediate   1\n"
            "  WriteChar       1\n");
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
