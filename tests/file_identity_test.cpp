// Which file a path names: the same file by any spelling, never two files
// alike (on Windows the C runtime's st_ino is 0 for every file, so this is
// where the volume and file index come in).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "process/file_identity.h"

namespace decmach::testing {
namespace {

namespace fs = std::filesystem;

class FileIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("decmach-identity-" + std::to_string(stamp));
    fs::create_directories(dir_ / "sub");
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) std::ofstream(dir_ / name) << "same bytes\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(FileIdentity, OneFileByAnySpellingAndNoTwoFilesAlike) {
  const auto a = fileIdentity(at("a.txt"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(fileIdentity(at("sub/../a.txt")), a);
  EXPECT_EQ(fileIdentity(at("./a.txt")), a);
  // Files of the same bytes, and a folder beside the file in it, are others.
  EXPECT_NE(fileIdentity(at("b.txt")), a);
  EXPECT_NE(fileIdentity(at("sub/c.txt")), fileIdentity(at("b.txt")));
  ASSERT_TRUE(fileIdentity(at("sub")).has_value());
  EXPECT_NE(fileIdentity(at("sub")), fileIdentity(at("sub/c.txt")));
  EXPECT_EQ(fileIdentity(at("sub/.")), fileIdentity(at("sub")));
}

TEST_F(FileIdentity, NothingForAPathThatNamesNoFile) {
  EXPECT_FALSE(fileIdentity(at("missing.txt")).has_value());
  EXPECT_FALSE(fileIdentity(at("missing/a.txt")).has_value());
  EXPECT_FALSE(fileIdentity("").has_value());
}

}  // namespace
}  // namespace decmach::testing
