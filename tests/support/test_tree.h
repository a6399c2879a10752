// Building folders of tests for the test runner's tests: files with given
// bytes, program texts from assembler source.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "assembler/assembler.h"

namespace decmach::testing {

// The program text that `asm` makes of a source.
inline std::string assembled(const std::string& source) {
  const tools::Assembly a = tools::assemble(source);
  EXPECT_TRUE(a.ok()) << tools::formatDiagnostics(a.errors, "source");
  return tools::formatProgramText(a.memory, a.symbols);
}

// Writes each (name, bytes) pair under `dir`, making the folders on the way.
inline void writeFiles(const std::filesystem::path& dir,
                       std::initializer_list<std::pair<std::string, std::string>> files) {
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

}  // namespace decmach::testing
