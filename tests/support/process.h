// Running a program as a child process with given standard input, for the
// end-to-end tests.
#pragma once

#include <string>
#include <vector>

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
  std::string workingDirectory;  // empty: the current one
  std::string stdoutPath;        // when set, standard output goes to this file
};

// Runs argv[0] (a path) with the arguments and waits for it to end.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The built programs and the source tree, as the build configured them.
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

}  // namespace decmach::testing
