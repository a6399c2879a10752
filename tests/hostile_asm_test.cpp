// asm as a process under hostile conditions: its output must always load, it
// never overwrites its source, and -o writes what it names the right way
// (regular files replaced in one step, anything else written through).
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

#if defined(__SANITIZE_ADDRESS__)
#define DECMACH_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECMACH_UNDER_ASAN 1
#endif
#endif

namespace decmach::testing {
namespace {

namespace fs = std::filesystem;

const char* const kEcho = "start: Call ReadNumber\n Call PrintNumber\n Halt\n";

ProcessResult tools(std::vector<std::string> args, const ProcessOptions& options = {}) {
  args.insert(args.begin(), DECMACH_TOOLS_BINARY);
  return runProcess(args, options);
}

// The names in a folder, to see that no temporary was left behind.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileAsm, ProgramsOfZeroWordsStillLoad) {
  TempDir dir;
  for (const char* source : {"start: Halt\n", "", "; nothing\n", "x: word 0\n", "a:\nb: string \"\"\n"}) {
    SCOPED_TRACE(source);
    const std::string text = dir.path() + "/p.txt";
    ASSERT_EQ(tools({"asm", dir.write("p.s", source), "-o", text}).status, 0);
    const ProcessResult r = runProcess({decmachBinary(), text});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(HostileAsm, RefusesToWriteOverItsSource) {
  TempDir dir;
  const std::string source = dir.write("p.s", kEcho);
  ASSERT_EQ(::symlink(source.c_str(), (dir.path() + "/link.s").c_str()), 0);
  ASSERT_EQ(::link(source.c_str(), (dir.path() + "/hard.s").c_str()), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"asm", source, "-o", source},
        {"asm", source, "-o", dir.path() + "/link.s"},
        {"asm", source, "-o", dir.path() + "/hard.s"},
        {"asm", dir.path() + "/./p.s", "--listing", source},
        {"asm", source, "-o", dir.path() + "/same.txt", "--listing", dir.path() + "/same.txt"}}) {
    SCOPED_TRACE(args.back());
    const ProcessResult r = tools(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("decmach-tools asm: "), std::string::npos) << r.err;
    EXPECT_EQ(readFile(source), kEcho);
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/same.txt"));
}

TEST(HostileAsm, RegularFilesAreReplacedThroughSymlinksWithTheirMode) {
  TempDir dir;
  const std::string source = dir.write("p.s", kEcho);
  const std::string expected = tools({"asm", source}).out;
  // A symlink stays a symlink; its target gets the text.
  const std::string target = dir.write("target.txt", "old\n");
  const std::string link = dir.path() + "/link.txt";
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  ASSERT_EQ(tools({"asm", source, "-o", link}).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), expected);
  // The mode stays, without setuid and setgid.
  const std::string modeFile = dir.write("mode.txt", "old\n");
  ASSERT_EQ(::chmod(modeFile.c_str(), 06751), 0);
  ASSERT_EQ(tools({"asm", source, "-o", modeFile}).status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(modeFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  // A name of 255 bytes, the longest a folder takes.
  const std::string longName = dir.path() + "/" + std::string(251, 'n') + ".txt";
  ASSERT_EQ(tools({"asm", source, "-o", longName}).status, 0);
  EXPECT_EQ(readFile(longName), expected);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"link.txt", "mode.txt", std::string(251, 'n') + ".txt", "p.s", "target.txt"}));
}

// A device of the test's own where it can make one (as root), so that a fault
// that replaces the device never touches the system's.
std::string deviceLike(const TempDir& dir, const char* name, unsigned minor) {
  const std::string path = dir.path() + "/" + name;
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) == 0) return path;
  return std::string("/dev/") + name;  // not root: the system's, which asm cannot replace
}

TEST(HostileAsm, DevicesFifosAndStandardOutputAreWrittenThrough) {
  TempDir dir;
  const std::string source = dir.write("p.s", kEcho);
  const std::string expected = tools({"asm", source}).out;
  const std::string null = deviceLike(dir, "null", 3);
  ProcessResult r = tools({"asm", source, "-o", null});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(::stat(null.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  r = tools({"asm", source, "-o", deviceLike(dir, "full", 7)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/full: No space left on device"), std::string::npos) << r.err;

  // Standard output by a link like /dev/stdout's, and by its target.
  const std::string stdoutLink = dir.path() + "/stdout";
  ASSERT_EQ(::symlink("/proc/self/fd/1", stdoutLink.c_str()), 0);
  for (const std::string& name : {stdoutLink, std::string("/proc/self/fd/1")}) {
    SCOPED_TRACE(name);
    r = tools({"asm", source, "-o", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // Standard output on a file: the file gets the text, in place.
    const std::string file = dir.write("out.txt", "an older text, longer than the program text " + std::string(400, 'x'));
    r = tools({"asm", source, "-o", name}, withStdout(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(file), expected);
    EXPECT_TRUE(fs::is_symlink(stdoutLink));
  }

  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is open before asm starts, so that its open for writing
  // does not wait, and reading ends when asm closes its end.
  const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  ASSERT_EQ(::fcntl(readEnd, F_SETFL, 0), 0);
  r = tools({"asm", source, "-o", fifo});
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  ::close(readEnd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received, expected);
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(HostileAsm, AWritableFileInAReadOnlyFolder) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string source = dir.write("p.s", kEcho);
  const std::string folder = dir.path() + "/ro";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string output = folder + "/out.txt";
  { std::ofstream(output) << "an older and longer text than the program's, to see it cut off\n" << std::string(300, 'x'); }
  ASSERT_EQ(::chmod(output.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  std::vector<std::string> args = {DECMACH_TOOLS_BINARY, "asm", source, "-o", output};
  const TempDir bin;
  if (::geteuid() == 0) {
    // Root may make files in any folder: run as nobody, as a user would.
    std::string why;
    args[0] = copyForAnotherUser(DECMACH_TOOLS_BINARY, bin, why);
    if (args[0].empty()) GTEST_SKIP() << why;
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const ProcessResult r = runProcess(args);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(output), tools({"asm", source}).out);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.txt"});
}

TEST(HostileAsm, AFileSizeLimitIsAFailedWrite) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 800; ++i) big += "word " + std::to_string(1000000 + i) + "\n";
  const std::string source = dir.write("big.s", big);
  const std::string output = dir.write("out.txt", "old\n");
  // 1 block of 512 bytes: the program text is far larger.
  const ProcessResult r = runProcess(
      {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" asm \"$1\" -o \"$2\"", DECMACH_TOOLS_BINARY, source, output});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(output), "old\n");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"big.s", "out.txt"}));
}

TEST(HostileAsm, MemoryStaysASmallMultipleOfTheSource) {
  // 5 MiB of empty lines: once 462 MB. Measured against the same command on a
  // one-line source (the process's own size, large in a sanitizer build):
  // the lines may cost a few times the source, no more. The largest child so
  // far is the one that ran last (ctest runs each test in its own process).
  TempDir dir;
  const std::string small = dir.write("one.s", "Halt\n");
  EXPECT_EQ(tools({"asm", small, "-o", dir.path() + "/one.txt"}).status, 0);
  struct rusage base {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &base), 0);
  const std::string source = dir.path() + "/lines.s";
  { std::ofstream(source) << std::string(5 << 20, '\n') << "Halt\n"; }
  const ProcessResult r = tools({"asm", source, "-o", dir.path() + "/out.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_GT(base.ru_maxrss, 0);
  EXPECT_LT(usage.ru_maxrss, base.ru_maxrss + 32 * 1024) << "one line: " << base.ru_maxrss << " KiB";
  RecordProperty("peakRssKb", static_cast<int>(usage.ru_maxrss));
}

TEST(HostileAsm, RunningOutOfMemoryIsAMessage) {
#if defined(DECMACH_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#elif defined(DECMACH_TESTS_UNDER_EMULATOR)
  GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
#else
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 400000; ++i) lines += "l" + std::to_string(i) + ": Lod 1\n";
  const std::string source = dir.write("many.s", lines);
  const ProcessResult r = runProcess(
      {"/bin/sh", "-c", "ulimit -v 40000 && exec \"$0\" asm \"$1\"", DECMACH_TOOLS_BINARY, source});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("decmach-tools: out of memory\n"), std::string::npos) << r.err.substr(0, 200);
#endif
}

// A file without end is read up to the tools' limit and refused, never read
// until memory runs out: a source, a program to debug and its input.
TEST(HostileAsm, AFileWithoutEndIsRefusedAtTheLimit) {
  TempDir dir;
  const std::string program = dir.write("p.txt", "000: 0\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {Case{{"asm", "/dev/zero"}, "cannot read /dev/zero: larger than 64 MiB"},
                        Case{{"debug", "/dev/zero"}, "cannot read /dev/zero: larger than 64 MiB"},
                        Case{{"debug", program, "--input", "/dev/zero"}, "cannot read /dev/zero: larger than 64 MiB"}}) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ProcessOptions options;
    options.input = "quit\n";
    const ProcessResult r = tools(c.args, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 200);
  }
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
