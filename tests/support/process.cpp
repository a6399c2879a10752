/*
 * Starts programs as child processes connected to the test by pipes, and collects their output,
 * error text and exit status or signal. One shared routine forks and sets up the child; on top of
 * it, runProcess feeds all the input and returns when the child is done, while ChildProcess leaves
 * the child running so that a test can write, wait, measure and signal in between. ChildProcess
 * gathers what it reads in one result, and a descriptor of -1 marks a stream that is closed. The
 * child must be reaped once, by waitForExit, finish or the destructor. The rest prepares temporary
 * folders, program texts and a copy of the binary for another user.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace decmach::testing {

namespace {

// In each pair, index 0 is the end to read from and index 1 the end to write to. `exec` carries no
// program data: it tells the parent when the child is past its exec.
struct Pipes {
  int in[2], out[2], err[2], exec[2];
};

// Forks and execs argv[0] with standard input, output and error set up as the
// options say; the parent's ends of the pipes are returned in `pipes`.
pid_t startChild(const std::vector<std::string>& argv, const ProcessOptions& options, Pipes& p) {
  // A child that stops reading its input must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // O_CLOEXEC drops the child's pipe ends at exec, while the copies that dup2 makes on 0, 1 and 2
  // do not inherit the flag and stay. Without it the child would hold the writing end of its own
  // input and never see the end of it.
  if (pipe2(p.in, O_CLOEXEC) != 0 || pipe2(p.out, O_CLOEXEC) != 0 || pipe2(p.err, O_CLOEXEC) != 0 ||
      pipe2(p.exec, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // From here to execv the child is a copy of the test, so it leaves with _exit, which neither
  // flushes the test's stdio buffers a second time nor runs its exit handlers. Status 126 means
  // that a step of the setup failed, 127 that the exec did.
  if (pid == 0) {
    if (options.closeInput) {
      ::close(STDIN_FILENO);
    } else if (options.stdinFd >= 0) {
      dup2(options.stdinFd, STDIN_FILENO);
    } else if (!options.stdinPath.empty()) {
      // Opened before the chdir below, so a relative path is taken from the test's own directory.
      // A relative argv[0] is looked up after the chdir, from the child's.
      const int fd = ::open(options.stdinPath.c_str(), O_RDONLY);
      if (fd < 0) _exit(126);
      dup2(fd, STDIN_FILENO);
    } else {
      dup2(p.in[0], STDIN_FILENO);
    }
    if (options.closeOutput) {
      ::close(STDOUT_FILENO);
    } else if (!options.stdoutPath.empty()) {
      const int fd = ::open(options.stdoutPath.c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, STDOUT_FILENO);
    } else {
      dup2(p.out[1], STDOUT_FILENO);
    }
    if (options.closeError) {
      ::close(STDERR_FILENO);
    } else if (!options.stderrPath.empty()) {
      const int fd = ::open(options.stderrPath.c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, STDERR_FILENO);
    } else {
      dup2(p.err[1], STDERR_FILENO);
    }
    for (const auto& [resource, value] : options.limits) {
      // The same value goes into the soft and the hard limit, so an unprivileged child cannot
      // raise it again.
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (setrlimit(static_cast<__rlimit_resource_t>(resource), &limit) != 0) _exit(126);
    }
    if (options.nonBlocking) {
      // O_NONBLOCK belongs to the open file description, not to the descriptor: with stdinFd, the
      // test's own descriptor becomes non-blocking too.
      for (int fd : {STDIN_FILENO, STDOUT_FILENO}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    // The child starts with the signals as a shell would give them, whatever
    // the test runner inherited.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    // The signal mask and ignored signals survive an exec. Without these resets the child would
    // run with the SIGPIPE that the parent ignores, and with whatever the test runner had blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    const char failed = 1;
    (void)!::write(p.exec[1], &failed, 1);
    _exit(127);
  }
  ::close(p.in[0]);
  ::close(p.out[1]);
  ::close(p.err[1]);
  // The exec pipe closes when the exec succeeds: from then on the child is
  // the program, not a copy of the test.
  ::close(p.exec[1]);
  // Blocks until the exec closes the pipe, the child reports a failed exec, or it exits during
  // setup. The byte itself is not examined; a failed exec shows later as status 127.
  char failed = 0;
  while (::read(p.exec[0], &failed, 1) < 0 && errno == EINTR) {
  }
  ::close(p.exec[0]);
  return pid;
}

// Sets either the status or the signal, depending on how the child ended, and leaves the other
// field as it was.
void reap(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

// Serves the three pipes from one poll loop. Writing all the input first could deadlock: the child
// would block on a full output pipe while the test blocked on a full input pipe.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Pipes p{};
  const pid_t pid = startChild(argv, options, p);

  ProcessResult result;
  std::size_t written = 0;
  int inFd = p.in[1];
  // With nothing to send, the writing end is closed at once so that the child reads the end of
  // input instead of waiting.
  if (options.closeInput || options.input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    // Poll promises room for some bytes, not for all that remain. A blocking write of a long input
    // would stop the loop from draining the child's output.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = p.out[0], errFd = p.err[0];
  char buffer[65536];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        // Continues where the last write ended: if 65536 of 100000 bytes went in, the next write
        // offers the other 34464. An error, such as EPIPE from a child that closed its input,
        // drops the rest without failing the run.
        const ssize_t w = ::write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.input.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else {
        ::close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  // Both outputs can end before the input is used up. Closing it here lets a child that is still
  // reading meet the end and exit, which reap waits for.
  if (inFd >= 0) ::close(inFd);
  reap(pid, result);
  return result;
}

// Unlike runProcess, this leaves the child's input open after the initial bytes. They are written
// with blocking writes, so input larger than the pipe holds waits for the child to read.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Pipes p{};
  pid_ = startChild(argv, options, p);
  inFd_ = p.in[1];
  outFd_ = p.out[0];
  errFd_ = p.err[0];
  if (!options.input.empty()) write(options.input);
}

ChildProcess::~ChildProcess() {
  for (int fd : {inFd_, outFd_, errFd_})
    if (fd >= 0) ::close(fd);
  // Kills only a child not yet reaped, since its pid could by then belong to another process. The
  // reap after the kill keeps a zombie from staying behind.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ProcessResult ignored;
    reap(pid_, ignored);
  }
}

// Loops because a write may take only part of the bytes. Throws when the child has closed its
// input, or after closeInput().
void ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(inFd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the child failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildProcess::closeInput() {
  if (inFd_ >= 0) ::close(inFd_);
  inFd_ = -1;
}

void ChildProcess::closeOutput() {
  if (outFd_ >= 0) ::close(outFd_);
  outFd_ = -1;
}

// Waits up to `timeoutMs` (-1: for ever) for output or error text and takes
// what is there.
void ChildProcess::readOnce(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return;
  // A timeout and a poll error both return with nothing taken; the callers check their own
  // condition and deadline again.
  if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    const bool isOut = fds[i].fd == outFd_;
    const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    // A read of 0 bytes is the end of the stream. Setting the descriptor to -1 is what ends the
    // loops in finish, readSome and waitForOutput.
    if (r > 0) {
      (isOut ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(r));
    } else {
      ::close(fds[i].fd);
      (isOut ? outFd_ : errFd_) = -1;
    }
  }
}

// Searches everything read since the start, so text that came earlier succeeds at once, even if
// the stream has ended.
bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (result_.out.find(text) == std::string::npos) {
    // Recomputed each time round, because error text also wakes readOnce. The cast drops
    // fractions: with 0.6 ms left the count is 0 and the wait is over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || outFd_ < 0) return false;
    readOnce(static_cast<int>(left.count()));
  }
  return true;
}

// Waits without a time limit for new standard output or its end. Error text is collected on the
// way but does not end the wait.
void ChildProcess::readSome() {
  const std::size_t before = result_.out.size();
  while (outFd_ >= 0 && result_.out.size() == before) readOnce(-1);
}

long ChildProcess::cpuTicks() const {
  // Fields 14 and 15 of /proc/PID/stat, counted after the command name, which
  // is in parentheses and may hold blanks.
  const std::string text = readFile("/proc/" + std::to_string(pid_) + "/stat");
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips ") ", so the first word read is field 3, the state, and i starts at 3 to match. The sum
  // is in clock ticks, not milliseconds.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long ChildProcess::peakRssKb() const {
  // The high-water mark of the memory map that exec made. The process's own
  // rusage would also count the copy of the test made by fork.
  std::istringstream status(readFile("/proc/" + std::to_string(pid_) + "/status"));
  std::string key;
  while (status >> key) {
    long kb = 0;
    // The line reads as a key, a number and a unit. Other lines are skipped up to their newline;
    // -1 means that no such line was found.
    if (key == "VmHWM:" && status >> kb) return kb;
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

// For use before finish(), which gives up the pid by setting it to -1.
void ChildProcess::signal(int sig) { ::kill(pid_, sig); }

// Looks at how many bytes wait in the pipe without reading them, so the child can be seen idle or
// blocked on a full pipe. Text already taken by readOnce does not count.
bool ChildProcess::waitForOutputToSettle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int last = -1;
  int unchanged = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    int waiting = 0;
    if (outFd_ < 0 || ::ioctl(outFd_, FIONREAD, &waiting) != 0) return false;
    // Five equal, non-zero counts in a row after the first are needed: six samples 40 ms apart, so
    // at least 200 ms. An empty pipe starts the count again.
    unchanged = waiting > 0 && waiting == last ? unchanged + 1 : 0;
    if (unchanged == 5) return true;
    last = waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

// Leaves the bytes in the pipe, so finish() still collects them.
bool ChildProcess::waitForErrorBytes(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int waiting = 0;
    if (errFd_ < 0 || ::ioctl(errFd_, FIONREAD, &waiting) != 0) return false;
    if (waiting > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Does not drain the pipes: a child with more output than they hold stays blocked and this times
// out. The exit is checked before the deadline, so a timeout of 0 still looks once.
bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      if (WIFEXITED(status)) result_.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

// The order matters: closing the input lets a reading child end, draining frees one blocked on a
// full pipe, and only then can the reap return. The pid of -1 keeps the destructor from killing or
// reaping again.
ProcessResult ChildProcess::finish() {
  closeInput();
  while (outFd_ >= 0 || errFd_ >= 0) readOnce(-1);
  if (!exited_) reap(pid_, result_);
  pid_ = -1;
  return result_;
}

std::string decmachBinary() {
  const char* wrapper = std::getenv("DECMACH_UNDER_TEST");
  // A variable that is set but empty counts as not set.
  return wrapper != nullptr && *wrapper != '\0' ? wrapper : DECMACH_BINARY;
}
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "decmach-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, hence the modifiable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload does not throw on a failed removal, which a destructor must not let
  // out.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string file = path_ + "/" + name;
  // The temporary stream is flushed and closed at the end of this statement, so a child started
  // with the returned path finds the whole file. An existing file is replaced.
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string programText(const std::map<Word, Word>& words) {
  std::string text;
  char line[32];
  for (const auto& [address, word] : words) {
    // Address 7 holding 3065 becomes "007: 3065"; the map yields the addresses in ascending order.
    std::snprintf(line, sizeof line, "%03d: %d\n", address, word);
    text += line;
  }
  return text;
}

// Returns the path of the copy, or an empty string with the reason in `why`, so that the caller
// can tell a missing precondition from a failure.
std::string copyForAnotherUser(const std::string& binary, const TempDir& dir, std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root to run as another user";
    return "";
  }
  if (!std::filesystem::exists("/usr/bin/setpriv")) {
    why = "needs /usr/bin/setpriv to run as another user";
    return "";
  }
  const std::string copy = dir.path() + "/" + std::filesystem::path(binary).filename().string();
  std::error_code ec;
  std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing, ec);
  // mkdtemp creates the folder for its owner alone, so it has to be opened before another user can
  // reach the copy.
  if (ec || ::chmod(copy.c_str(), 0755) != 0 || ::chmod(dir.path().c_str(), 0777) != 0) {
    why = "cannot copy " + binary + " for another user";
    return "";
  }
  // Tries the access as that user, since a closed folder further up the path would not show in the
  // modes set above.
  const ProcessResult r = runProcess(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test", "-x", copy});
  if (r.status != 0) {
    why = "user 65534 cannot reach " + copy + " (its folders are closed to it)";
    return "";
  }
  return copy;
}

}  // namespace decmach::testing
