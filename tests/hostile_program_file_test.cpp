// The real process on program files that are not what a user means to give
// it: enormous, binary junk, a directory, a FIFO, a device.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Prints the word at 5 and halts: only a load that reached the end of the
// file stores the 123456789 there.
const std::map<Word, Word> kPrintWordFive = {
    {0, instr(Opcode::Load, 5)}, {1, call(Service::PrintNumber)}, {2, instr(Opcode::Halt)},
    {5, 123456789}};

struct HugeFile {
  const char* name;
  // Writes the bulk of the file, about `megabytes` of it.
  void (*bulk)(std::ofstream& file, int megabytes);
  int megabytes;
};

// Records for every address, with values of every length and both line ends.
void manyRecords(std::ofstream& file, int megabytes) {
  std::string block;
  std::mt19937 random(7);
  char line[40];
  for (Word i = 0; block.size() < (1u << 20); ++i) {
    const auto value = static_cast<Word>(random());
    std::snprintf(line, sizeof line, "%03d: %d%s", i % 900, value >> (i % 31),
                  i % 3 == 0 ? "\r\n" : "\n");
    block += line;
  }
  for (int i = 0; i < megabytes; ++i) file << block;
}

// One value preceded by a sea of white space and leading zeros.
void oneLongValue(std::ofstream& file, int megabytes) {
  file << "005: ";
  const std::string blanks(1 << 19, ' ');
  const std::string zeros(1 << 19, '0');
  for (int i = 0; i < megabytes; ++i) file << blanks << "\n";
  for (int i = 0; i < megabytes; ++i) file << zeros;
  file << "123456789\n";
}

class HugeProgramFile : public ::testing::TestWithParam<HugeFile> {};

TEST_P(HugeProgramFile, LoadsInBoundedMemory) {
  const HugeFile& huge = GetParam();
  TempDir dir;
  struct statvfs disk {};
  if (::statvfs(dir.path().c_str(), &disk) == 0 &&
      static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize) <
          3.0 * static_cast<double>(huge.megabytes << 20))
    GTEST_SKIP() << "not enough free disk space for a file of " << huge.megabytes << " MB";
  const std::string path = dir.path() + "/huge.txt";
  {
    std::ofstream file(path, std::ios::binary);
    huge.bulk(file, huge.megabytes);
    file << programText(kPrintWordFive) << "*\n";
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  ASSERT_GE(info.st_size, static_cast<off_t>(huge.megabytes) << 20);

  ChildProcess child({decmachBinary(), path});
  // Sampled while the load runs: memory that grew with the file would show
  // long before the end.
  long peakKb = 0;
  while (!child.waitForOutput("123456789", std::chrono::milliseconds(20)) &&
         child.peakRssKb() >= 0)
    peakKb = std::max(peakKb, child.peakRssKb());
  peakKb = std::max(peakKb, child.peakRssKb());
  const ProcessResult r = child.finish();
  EXPECT_EQ(r.out, "123456789");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 64 * 1024);
  RecordProperty("peakRssKb", static_cast<int>(peakKb));
}

INSTANTIATE_TEST_SUITE_P(Hostile, HugeProgramFile,
                         ::testing::Values(HugeFile{"ManyRecords", manyRecords, 300},
                                           HugeFile{"OneLongValue", oneLongValue, 64}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(HostileProgramFile, RandomBytesNeverCrash) {
  TempDir dir;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const ProcessResult r = runProcess({decmachBinary(), dir.write("junk", bytes)});
    EXPECT_EQ(r.signal, 0) << "seed " << seed;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "seed " << seed << ": " << r.status;
    EXPECT_EQ(r.err, "") << "seed " << seed;
  }
}

// Records whose value read fails with the file going on, or whose address is
// off the memory, stop loading with a message: the program is not run.
TEST(HostileProgramFile, JunkAfterGoodRecordsStopsTheLoad) {
  TempDir dir;
  const std::string good = programText(kPrintWordFive);
  const ProcessResult r =
      runProcess({decmachBinary(), dir.write("p", good + "\x01\x02\x03\xff\xfe\x80 7\n")});
  EXPECT_EQ(r.out, "Bad address in file at line 5.\n");
  EXPECT_EQ(r.status, 1);
}

TEST(HostileProgramFile, ThingsThatAreNotAFile) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string out;
    int status;
  };
  // (A plain directory name and a missing file are among the start-up tests.)
  for (const Case& c : {Case{dir.path() + "/", "Could not open file.\n", 1},
                        Case{dir.path() + "/.", "Could not open file.\n", 1},
                        Case{"/dev/null", "", 0}}) {
    const ProcessResult r = runProcess({decmachBinary(), c.name});
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
  // The same name typed at the prompt.
  const ProcessResult typed = runProcess({decmachBinary()}, withInput(dir.path() + "\n"));
  EXPECT_EQ(typed.out, "File to read from:  Could not open file.\n");
  EXPECT_EQ(typed.status, 1);
}

// A FIFO hands the program over in pieces, as a writer produces them.
TEST(HostileProgramFile, FifoWithAWriter) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "010: 5\n";  // more than a pipe holds
  text += programText(kPrintWordFive);

  std::thread writer([&] {
    // Opening for writing without blocking fails until the reader is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min<std::size_t>(4099, text.size() - at);
      const ssize_t n = ::write(fd, text.data() + at, piece);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const ProcessResult r = runProcess({decmachBinary(), fifo});
  writer.join();
  EXPECT_EQ(r.out, "123456789");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace decmach::testing
