// Running a program as a child process with given standard input, for the
// end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/word.h"

namespace decmach::testing {

struct ProcessResult {
  std::string out;    // standard output
  std::string err;    // standard error
  int status = -1;    // exit status, or -1 when a signal ended it
  int signal = 0;     // the signal that ended it, or 0
};

struct ProcessOptions {
  std::string input;             // bytes for standard input
  bool closeInput = false;       // start with standard input closed
  bool closeOutput = false;      // start with standard output closed
  std::string workingDirectory;  // empty: the current one
  std::string stdoutPath;        // when set, standard output goes to this file
  std::string stdinPath;         // when set, standard input is this file, opened for reading
  int stdinFd = -1;              // when set, standard input is this descriptor (shared offset)
  bool nonBlocking = false;      // standard input and output start in non-blocking mode
  bool closeError = false;       // start with standard error closed
  std::string stderrPath;        // when set, standard error goes to this file
  // Resource limits (RLIMIT_FSIZE, RLIMIT_STACK, ...) set in the child
  // before it starts the program: soft and hard limit alike.
  std::vector<std::pair<int, unsigned long long>> limits;
};

// Options with one field set (designated initializers that leave fields out
// are a warning with g++).
inline ProcessOptions withInput(std::string input) {
  ProcessOptions o;
  o.input = std::move(input);
  return o;
}
inline ProcessOptions withInputClosed(bool closed = true) {
  ProcessOptions o;
  o.closeInput = closed;
  return o;
}
inline ProcessOptions withStdout(std::string path) {
  ProcessOptions o;
  o.stdoutPath = std::move(path);
  return o;
}
inline ProcessOptions withStdinFd(int fd) {
  ProcessOptions o;
  o.stdinFd = fd;
  return o;
}

// Runs argv[0] (a path) with the arguments and waits for it to end.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A child process driven step by step: its standard input and output are
// pipes to the test (unless the options send them elsewhere), written and read
// while it runs. The destructor kills a child that is still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes all of `bytes` to the child's standard input.
  void write(std::string_view bytes);
  void closeInput();
  // Reads standard output until what was read so far holds `text`; false when
  // the output ended or `timeout` passed first.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout);
  // Reads at least one byte of standard output unless it ends first.
  void readSome();
  // Closes the test's end of the output pipe: later writes of the child fail.
  void closeOutput();
  const std::string& output() const { return result_.out; }
  // The processor time that the child has used so far, in clock ticks.
  long cpuTicks() const;
  // The peak resident set of the program since it was started (not counting
  // the copy of the test that it was forked from); -1 once it has ended.
  long peakRssKb() const;
  void signal(int sig);
  // Waits up to `timeout`, without reading, until the child's output pipe
  // holds bytes and has stopped filling (it is full, or the child went on
  // to something else); true when it did.
  bool waitForOutputToSettle(std::chrono::milliseconds timeout);
  // Waits up to `timeout`, without reading, until the child's standard error
  // pipe holds bytes (it has begun to write there); true when it does.
  bool waitForErrorBytes(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for the child to end without reading its output
  // (a reader that stalled); true when it ended.
  bool waitForExit(std::chrono::milliseconds timeout);
  // Closes standard input, reads the output to its end and waits for the child.
  ProcessResult finish();

 private:
  void readOnce(int timeoutMs);

  pid_t pid_ = -1;
  bool exited_ = false;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProcessResult result_;
};

// The built programs and the source tree, as the build configured them.
// DECMACH_UNDER_TEST in the environment names another program to run in place
// of decmach (a wrapper that runs it under valgrind, say).
std::string decmachBinary();
std::string sourceDir();

// A temporary directory removed with the object; files are made inside it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `content` to a file in the directory and returns the file's path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

// For a test that runs a program as the unprivileged user 65534: a copy of
// `binary` in `dir` (which becomes reachable by everyone), since the build
// tree may lie in a folder that user cannot enter (a clone in a folder of mode
// 0700). Empty, with `why` set, when that user cannot run even the copy (no
// setpriv, not root, a temporary folder it cannot reach).
std::string copyForAnotherUser(const std::string& binary, const TempDir& dir, std::string& why);

// The program text of a memory image: a record "AAA: V" per word.
std::string programText(const std::map<Word, Word>& words);

}  // namespace decmach::testing
