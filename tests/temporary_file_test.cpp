// The temporary file behind asm -o: gone after an ending signal, after a
// failure, and renamed whole on success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "process/temporary_file.h"
#include "tests/support/process.h"

namespace decmach {
namespace {

namespace fs = std::filesystem;

// Names that start with a dot are counted too, which matters because the temporary file has one.
std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(TemporaryFile, AnEndingSignalRemovesIt) {
  // Each signal gets its own directory and child, since the signal ends the process that raises
  // it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const testing::TempDir dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TemporaryFile t(dir.path());
      // _exit skips the destructors and exit handlers, so the child cannot run the test program's
      // own cleanup. Either exit status also fails the WIFSIGNALED check in the parent.
      if (t.fd() < 0 || ::write(t.fd(), "half", 4) != 4) ::_exit(10);
      ::raise(sig);
      ::_exit(11);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      // The cleanup must not hide the cause of death: the parent still has to see the same signal.
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_EQ(entries(dir.path()), 0u);
  }
}

TEST(TemporaryFile, RemovedUnlessRenamedAndHandlersRestored) {
  const testing::TempDir dir;
  struct sigaction before {};
  // A null new action only reads the current one, for comparison once both objects below are gone.
  sigaction(SIGTERM, nullptr, &before);
  {
    TemporaryFile t(dir.path());
    ASSERT_GE(t.fd(), 0);
    // rfind from position 0 tests for a prefix, so the rest of the name is left open.
    EXPECT_EQ(t.path().rfind(dir.path() + "/.decmach-", 0), 0u);
    EXPECT_EQ(entries(dir.path()), 1u);
  }
  EXPECT_EQ(entries(dir.path()), 0u);
  {
    TemporaryFile t(dir.path());
    ASSERT_EQ(::write(t.fd(), "whole", 5), 5);
    ASSERT_TRUE(t.renameTo(dir.path() + "/out"));
  }
  EXPECT_EQ(testing::readFile(dir.path() + "/out"), "whole");
  // One entry means that the temporary name is gone and only the renamed file is left.
  EXPECT_EQ(entries(dir.path()), 1u);
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  TemporaryFile missing(dir.path() + "/no/such/folder");
  EXPECT_LT(missing.fd(), 0);
}

}  // namespace
}  // namespace decmach
