// The temporary file behind asm -o: gone after an ending signal, after a
// failure, and renamed whole on success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process/temporary_file.h"
#include "tests/support/process.h"

namespace decmach {
namespace {

namespace fs = std::filesystem;

// Names that start with a dot are counted too, which matters because the temporary file has one.
std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(11);  // not reached when the body ends the process
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST(TemporaryFile, AnEndingSignalRemovesIt) {
  for (const bool unnamed : {true, false}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(sig) + (unnamed ? " unnamed" : " named"));
      const testing::TempDir dir;
      const int status = inChild([&] {
        // The signal's own action, whatever this process inherited (nohup
        // ignores SIGHUP, and an ignored signal stays ignored).
        ::signal(sig, SIG_DFL);
        TemporaryFile t(dir.path(), unnamed);
        if (t.fd() < 0 || ::write(t.fd(), "half", 4) != 4) ::_exit(10);
        ::raise(sig);
      });
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig);
      }
      EXPECT_EQ(entries(dir.path()), 0u);
    }
  }
}

// SIGKILL cannot be caught: an unnamed file leaves nothing, a named one is
// found stale (unlocked, old enough) and removed by the next maker in its
// folder, while a live one and files of other names stay.
TEST(TemporaryFile, AKilledProcessLeavesNothingBehindForLong) {
  const testing::TempDir dir;
  const int unnamed = inChild([&] {
    TemporaryFile t(dir.path());
    if (t.fd() < 0 || ::write(t.fd(), "half", 4) != 4) ::_exit(10);
    ::raise(SIGKILL);
  });
  EXPECT_TRUE(WIFSIGNALED(unnamed)) << unnamed;
  EXPECT_EQ(entries(dir.path()), 0u) << "where the system has unnamed files";

  const int named = inChild([&] {
    TemporaryFile t(dir.path(), false);
    if (t.fd() < 0 || ::write(t.fd(), "half", 4) != 4) ::_exit(10);
    ::raise(SIGKILL);
  });
  EXPECT_TRUE(WIFSIGNALED(named)) << named;
  ASSERT_EQ(entries(dir.path()), 1u);
  dir.write(".decmach-notours", "x");
  dir.write(".decmach-a.c", "x");
  EXPECT_EQ(TemporaryFile::removeStale(dir.path()), 0u) << "too new to be taken for stale";
  TemporaryFile live(dir.path(), false);
  ASSERT_GE(live.fd(), 0);
  EXPECT_EQ(TemporaryFile::removeStale(dir.path(), 0), 1u);
  EXPECT_EQ(entries(dir.path()), 3u) << "the live one and the two of other names";
  EXPECT_TRUE(fs::exists(live.path()));
}

TEST(TemporaryFile, RemovedUnlessRenamedAndHandlersRestored) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    const testing::TempDir dir;
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
      TemporaryFile t(dir.path(), unnamed);
      ASSERT_GE(t.fd(), 0);
      if (!unnamed) {
        EXPECT_EQ(t.path().rfind(dir.path() + "/.decmach-", 0), 0u);
        EXPECT_EQ(entries(dir.path()), 1u);
      }
    }
    EXPECT_EQ(entries(dir.path()), 0u);
    {
      TemporaryFile t(dir.path(), unnamed);
      ASSERT_EQ(::write(t.fd(), "whole", 5), 5);
      ASSERT_TRUE(t.renameTo(dir.path() + "/out"));
    }
    EXPECT_EQ(testing::readFile(dir.path() + "/out"), "whole");
    {
      // Over a file that is there.
      TemporaryFile t(dir.path(), unnamed);
      ASSERT_EQ(::write(t.fd(), "again", 5), 5);
      ASSERT_TRUE(t.renameTo(dir.path() + "/out"));
    }
    EXPECT_EQ(testing::readFile(dir.path() + "/out"), "again");
    EXPECT_EQ(entries(dir.path()), 1u);
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    TemporaryFile missing(dir.path() + "/no/such/folder", unnamed);
    EXPECT_LT(missing.fd(), 0);
  }
}

}  // namespace
}  // namespace decmach
