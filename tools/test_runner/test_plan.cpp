#include "tools/test_runner/test_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "process/file_identity.h"
#include "process/folder_entries.h"
#include "program/open_program.h"
#include "tools/test_runner/case_files.h"

namespace decmach::tools {

namespace fs = std::filesystem;

namespace {

// A folder's entries: the files by name and the subfolders, both sorted.
struct FolderEntries {
  std::set<std::string> files;
  std::vector<std::string> folders;
};

bool isFolder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.string().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FolderEntries entriesOf(const fs::path& dir) {
  FolderEntries e;
  std::error_code ec;
  // The error_code forms keep an unreadable folder from throwing: the loop just ends.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    if (leaf.starts_with('.')) continue;
    if (isFolder(it->path()))
      e.folders.push_back(leaf);
    else
      e.files.insert(leaf);
  }
  // Directory order is unspecified; sorting makes the walk the same each time. The files are in a
  // set, which is ordered already.
  std::sort(e.folders.begin(), e.folders.end());
  return e;
}

bool hasProgram(const FolderEntries& e) { return e.files.contains("program.txt") || e.files.contains("program.s"); }

// Deeper folders are one malformed test: the walk's stack stays small.
constexpr std::size_t kMostDepth = 100;

struct Walk {
  std::vector<TestSpec>& tests;
  std::vector<std::string>* settingsProblems;
  std::set<FileIdentity> onPath;  // the folders being walked, against symlink loops
};

// Reads a settings file into `settings`; its problems go to the walk's list,
// or else the first of them to `problem`.
void readSettings(Walk& w, const fs::path& file, Settings& settings, std::string& problem) {
  if (!problem.empty()) return;
  std::vector<std::string> problems;
  std::string unreadable;
  auto text = readCaseFile(file, 64 * 1024, unreadable);
  if (!text)
    problems.push_back(file.string() + ": " + unreadable);
  else
    parseSettings(*text, file.string(), settings, problems);
  if (problems.empty()) return;
  if (w.settingsProblems != nullptr)
    w.settingsProblems->insert(w.settingsProblems->end(), problems.begin(), problems.end());
  else
    problem = problems.front();
}

void walk(Walk& w, const fs::path& dir, const std::string& name, Settings settings, std::string problem,
          fs::path programDir) {
  const std::optional<FileIdentity> identity = fileIdentity(dir.string());
  if (!identity || w.onPath.contains(*identity)) return;
  if (w.onPath.size() == kMostDepth) {
    TestSpec t;
    t.name = name;
    t.problem = "folders nested more than " + std::to_string(kMostDepth) + " deep";
    w.tests.push_back(std::move(t));
    return;
  }
  w.onPath.insert(*identity);
  const FolderEntries e = entriesOf(dir);
  if (e.files.contains("settings")) readSettings(w, dir / "settings", settings, problem);
  const bool ownProgram = hasProgram(e);
  if (ownProgram) programDir = dir;

  const std::size_t first = w.tests.size();
  const auto add = [&](const std::string& testName, const std::string& stem) {
    TestSpec t;
    t.name = testName;
    t.programDir = programDir;
    t.settings = settings;
    t.problem = problem;
    if (stem.empty()) {
      t.files = {dir / "input", dir / "expected", dir / "status"};
    } else {
      t.files = {dir / (stem + ".in"), dir / (stem + ".out"), dir / (stem + ".status")};
      if (e.files.contains(stem + ".settings")) {
        Settings own;
        readSettings(w, dir / (stem + ".settings"), own, t.problem);
        t.settings.override(own);
      }
    }
    w.tests.push_back(std::move(t));
  };
  const bool folderTest = e.files.contains("input") || e.files.contains("expected") || e.files.contains("status");
  if (folderTest) add(name, "");
  std::set<std::string> stems;
  for (const std::string& file : e.files) {
    for (const char* suffix : {".in", ".out"}) {
      const std::string_view s(suffix);
      if (file.size() > s.size() && file.ends_with(s)) stems.insert(file.substr(0, file.size() - s.size()));
    }
  }
  for (const std::string& stem : stems) add(name + "/" + stem, stem);
  for (const std::string& sub : e.folders) walk(w, dir / sub, name + "/" + sub, settings, problem, programDir);
  // A program with no tests in or below its folder is a test with no input.
  if (ownProgram && w.tests.size() == first) add(name, "");
  w.onPath.erase(*identity);
}

// "tests//" becomes "tests", while "/" stays as it is.
std::string trimmedSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::vector<TestSpec> collectTests(const std::vector<std::string>& paths, std::vector<std::string>* settingsProblems) {
  std::vector<TestSpec> tests;
  for (const std::string& arg : paths) {
    const std::string name = trimmedSlashes(arg);
    if (!isFolder(arg)) {
      TestSpec t;
      t.name = name;
      t.problem = nameExists(arg) ? "not a folder" : "no such folder";
      tests.push_back(std::move(t));
      continue;
    }
    const std::size_t first = tests.size();
    Walk w{tests, settingsProblems, {}};
    walk(w, arg, name, {}, "", {});
    if (tests.size() == first) {
      TestSpec t;
      t.name = name;
      t.problem = "no tests in it: no program, input, expected or NAME.in / NAME.out files at any depth";
      tests.push_back(std::move(t));
    }
    std::sort(tests.begin() + static_cast<std::ptrdiff_t>(first), tests.end(),
              [](const TestSpec& a, const TestSpec& b) { return a.name < b.name; });
  }
  return tests;
}

Submission submissionOf(const std::string& path) {
  Submission s;
  s.name = trimmedSlashes(path);
  if (isFolder(path)) {
    // Both names are filled in even when one of the files is absent.
    s.files = {fs::path(path) / "program.txt", fs::path(path) / "program.s"};
    if (!nameExists(s.files.text) && !nameExists(s.files.source))
      s.problem = "no program.txt or program.s in " + s.name;
  } else if (path.ends_with(".s")) {
    s.files.source = path;
  } else {
    s.files.text = path;
  }
  if (s.problem.empty() && !nameExists(path)) s.problem = "no such file: " + s.name;
  return s;
}

namespace {

// Why an entry of a submissions folder is no program, or empty when it is one.
std::string notAProgram(const std::string& path, const std::string& leaf, bool folder) {
  std::string lower;
  for (char c : leaf) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* note : {"readme", "license"})
    if (lower.starts_with(note)) return "a note, not a program";
  for (const char* backup : {"~", ".bak", ".orig", ".rej", ".swp", ".tmp"})
    if (lower.ends_with(backup)) return "an editor backup, not a program";
  if (folder) {
    if (!nameExists((path + "/program.txt").c_str()) && !nameExists((path + "/program.s").c_str()))
      return "a folder without program.txt or program.s";
    return "";
  }
  if (leaf.ends_with(".s") || leaf.ends_with(".txt")) return "";
  // A program text under another name is one all the same.
  std::string unread;
  if (auto bytes = readCaseFile(path, 1 << 20, unread)) {
    const program::OpenedProgram opened = program::openProgramBytes(leaf, std::move(*bytes));
    // (What loads but places nothing, as any text without records does, is none.)
    const bool placesWords = std::any_of(opened.memory.begin(), opened.memory.end(), [](Word w) { return w != 0; });
    if (opened.ok && opened.form == program::ProgramForm::Text && placesWords) return "";
  }
  return "not a program: a submission is a program text (.txt), a source (.s) or a folder holding one";
}

// What an entry turned out to be: a submission, or why it is none.
struct Found {
  Submission submission;
  std::string why;
};

Found lookAt(const std::string& under, const FolderEntry& e) {
  Found f;
  const std::string path = under + e.name;
  f.why = notAProgram(path, e.name, e.folder);
  if (!f.why.empty()) return f;
  // It was listed, and a folder among them holds a program.
  Submission& s = f.submission;
  s.name = e.name;
  if (e.folder)
    s.files = {path + "/program.txt", path + "/program.s"};
  else if (e.name.ends_with(".s"))
    s.files.source = path;
  else
    s.files.text = path;
  return f;
}

// Each thread that looks at a folder's entries takes at least this many.
constexpr std::size_t kEntriesPerThread = 128;

// Runs look(0) .. look(count - 1): a large folder's entries (folders opened,
// files of other names read) in even parts on up to `threads` threads, the
// calling thread taking the first part and any that no thread could be
// started for. What a part throws is thrown here once all have ended.
void lookAtAll(std::size_t count, unsigned threads, const StartThread& start,
               const std::function<void(std::size_t)>& look) {
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, count / kEntriesPerThread));
  std::vector<std::exception_ptr> failures(parts);
  const auto part = [&](std::size_t k) {
    try {
      for (std::size_t i = k * count / parts; i < (k + 1) * count / parts; ++i) look(i);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  std::vector<std::size_t> left = {0};  // the parts for the calling thread
  pool.reserve(parts);
  left.reserve(parts);
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      pool.push_back(start([&part, k] { part(k); }));
    } catch (const std::exception&) {
      left.push_back(k);
    }
  }
  for (std::size_t k : left) part(k);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

bool listSubmissions(const std::string& folder, std::vector<Submission>& submissions, std::vector<Skipped>& skipped,
                     std::string& problem, unsigned threads, const StartThread& start) {
  if (!isFolder(folder)) {
    problem = "'" + folder + "' is not a folder";
    return false;
  }
  // The kind of each entry comes with the listing (only symlinks, and
  // entries of file systems that do not say, are looked up).
  std::vector<FolderEntry> entries;
  std::string unread;
  if (!listFolder(folder, entries, unread)) {
    problem = "cannot read '" + folder + "': " + unread;
    return false;
  }
  std::erase_if(entries, [](const FolderEntry& e) { return e.name.starts_with('.'); });
  // Sorted by name through their places (moving names costs more).
  std::vector<std::uint32_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(),
            [&entries](std::uint32_t a, std::uint32_t b) { return entries[a].name < entries[b].name; });
  submissions.reserve(submissions.size() + entries.size());
  // (Paths made whole as text, then split once.)
  const std::string under = folder.ends_with('/') ? folder : folder + "/";
  std::vector<Found> found(entries.size());
  lookAtAll(entries.size(), threads, start, [&](std::size_t i) { found[i] = lookAt(under, entries[order[i]]); });
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i].why.empty())
      skipped.push_back({entries[order[i]].name, std::move(found[i].why)});
    else
      submissions.push_back(std::move(found[i].submission));
  }
  return true;
}

}  // namespace decmach::tools
