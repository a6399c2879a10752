// What a run of `test` covers: the tests found in the folders it is given,
// and the programs they run against.
//
// A folder holds tests in two forms, side by side if need be: the files
// `input`, `expected` and `status` make the folder itself a test, and each
// NAME.in / NAME.out (with NAME.status) makes a test NAME in it. Folders are
// searched to any depth (up to 100 folders down). A folder with program.txt or program.s gives its
// program to the tests in it and below it (a folder with a program and no
// test files is a test itself, with no input); tests without such a folder
// above them are shared tests, which run against programs given apart.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/test_runner/run_case.h"
#include "tools/test_runner/run_pool.h"
#include "tools/test_runner/settings.h"

namespace decmach::tools {

struct TestSpec {
  std::string name;  // as the report shows it: the folder, and /NAME for a named test
  TestFiles files;
  std::filesystem::path programDir;  // the nearest folder with a program, or empty
  Settings settings;
  std::string problem;  // set when it is known not to be a test that can run
};

// The tests under each path, in path order and sorted by name within each.
// A path that is no folder, or holds no test at any depth, gives one test
// with its problem set. A settings file that cannot be read or has wrong
// lines adds its problems ("PATH:LINE: ...") to `settingsProblems` when it
// is given, and makes the tests it applies to malformed otherwise.
std::vector<TestSpec> collectTests(const std::vector<std::string>& paths,
                                   std::vector<std::string>* settingsProblems = nullptr);

// A program that the tests run against.
struct Submission {
  std::string name;
  ProgramFiles files;
  std::string problem;  // set when it is no program at all
};

// A program given by name: an assembler source when it ends in ".s", a folder
// holding program.txt or program.s, or a program text.
Submission submissionOf(const std::string& path);

// An entry of a submissions folder that is no program, with the reason.
struct Skipped {
  std::string name;
  std::string reason;
};

// The entries of a folder of submissions, sorted by name (hidden ones left
// out): each a program text (*.txt, or a file of another name that loads as
// one), a source (*.s) or a folder holding one.
// Other entries (notes such as README, editor backups ending in ~, .bak or
// .orig, folders without a program) go to `skipped`. False with `problem`
// set when the folder cannot be read. A large folder's entries are looked at
// on up to `threads` threads (started with `start`).
bool listSubmissions(const std::string& folder, std::vector<Submission>& submissions,
                     std::vector<Skipped>& skipped, std::string& problem, unsigned threads = 1,
                     const StartThread& start = startThread);

// The K-th (1-based) of N parts of a list: the entries whose index is K-1
// modulo N, so the parts are stable and even.
template <typename T>
std::vector<T> shardOf(std::vector<T> all, std::size_t k, std::size_t n) {
  if (n == 1) return all;
  std::vector<T> part;
  for (std::size_t i = k - 1; i < all.size(); i += n) part.push_back(std::move(all[i]));
  return part;
}

}  // namespace decmach::tools
