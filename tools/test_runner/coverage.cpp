/*
 * Adds up the run counts of each program and turns them into summary lines and an lcov tracefile.
 * The first add for a program also reads its notes and finds its source; later ones only add
 * counts. Counts are matched to lines when a report is asked for, so both reports reflect the runs
 * added so far.
 */
#include "tools/test_runner/coverage.h"

#include <filesystem>

#include "tools/test_runner/escape.h"

namespace decmach::tools {

namespace fs = std::filesystem;

namespace {

// The source file that the notes' line table is of: the program's own source
// when it was assembled on the fly, else the file the notes name, beside the
// program text.
std::string sourcePathOf(const ProgramFiles& files, const DebugInfo& notes) {
  // The empty path marks a program without lines: summary says so and tracefile leaves it out.
  if (!notes.hasLines()) return "";
  std::error_code ec;
  fs::path path;
  if (!files.source.empty() && fs::exists(files.source, ec) && notes.files[0] == files.source.filename().string()) {
    path = files.source;
  } else {
    path = fs::path(notes.files[0]);
    if (path.is_relative()) {
      // If nothing lies beside the program text, the relative name stays and is resolved against
      // the working directory below.
      const fs::path beside = files.text.parent_path() / path;
      if (fs::exists(beside, ec)) path = beside;
    }
  }
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal().string();
}

struct Tally {
  std::size_t found = 0, hit = 0;
};

// Lines without code do not count: code lines run 3, 0 and 5 times give 3 found and 2 hit.
Tally tally(const std::vector<analysis::LineCount>& lines) {
  Tally t;
  for (const analysis::LineCount& l : lines) {
    if (!l.code) continue;
    ++t.found;
    if (l.count > 0) ++t.hit;
  }
  return t;
}

}  // namespace

std::string lcovRecord(const std::string& sourcePath, const std::vector<analysis::LineCount>& lines) {
  std::string out = "TN:\nSF:" + sourcePath + "\n";
  for (const analysis::LineCount& l : lines)
    if (l.code) out += "DA:" + std::to_string(l.line) + "," + std::to_string(l.count) + "\n";
  const Tally t = tally(lines);
  out += "LF:" + std::to_string(t.found) + "\nLH:" + std::to_string(t.hit) + "\nend_of_record\n";
  return out;
}

void Coverage::add(const ProgramFiles& files, const std::string& name, const analysis::RunCounts& counts) {
  for (Program& p : programs_) {
    // The two paths identify a program, not its name, so the name from the first call stays. No
    // lock is taken here, so calls on one object must not overlap.
    if (p.files.text == files.text && p.files.source == files.source) {
      p.counts.add(counts);
      return;
    }
  }
  Program& p = programs_.emplace_back();
  p.files = files;
  p.name = name;
  p.counts = counts;
  // Read again for its notes: the runs kept only their counts.
  p.notes = prepareProgram(files, kDefaultInputLimit).notes;
  p.sourcePath = sourcePathOf(files, p.notes);
}

std::string Coverage::summary() const {
  std::string out;
  for (const Program& p : programs_) {
    if (p.sourcePath.empty()) {
      out += "coverage: no source lines known (" + printableName(p.name) + "; a program text from asm has them)\n";
      continue;
    }
    const Tally t = tally(analysis::countsByLine(p.counts, p.notes));
    out += "coverage: " + std::to_string(t.hit) + " of " + std::to_string(t.found) + " lines (" + printableName(p.name) + ")\n";
  }
  return out;
}

std::string Coverage::tracefile() const {
  std::string out;
  for (const Program& p : programs_)
    if (!p.sourcePath.empty()) out += lcovRecord(p.sourcePath, analysis::countsByLine(p.counts, p.notes));
  return out;
}

}  // namespace decmach::tools
