// Where a test's output goes: compared against the expected bytes as it is
// written (only the few bytes a difference report shows are kept), or kept
// whole for recording. Either stops taking bytes past the output limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "streams/output_buffer.h"

namespace decmach::tools {

// The bytes shown on either side of the first difference.
inline constexpr std::size_t kContextBytes = 24;

// A sink with an output limit: a write that would take the output past it
// drops the bytes and marks the output too large (the write still counts as
// done, so the run is not told of a lost output).
class LimitedOutput : public ByteWriter {
 public:
  explicit LimitedOutput(std::uint64_t limit) : limit_(limit) {}
  bool write(const char* data, std::size_t size) final;

  bool tooLarge() const { return tooLarge_; }
  std::uint64_t limit() const { return limit_; }
  std::uint64_t size() const { return size_; }  // the bytes taken

 protected:
  // Takes bytes within the limit.
  virtual void take(std::string_view bytes) = 0;

 private:
  std::uint64_t limit_;
  std::uint64_t size_ = 0;
  bool tooLarge_ = false;
};

class OutputCheck : public LimitedOutput {
 public:
  // `keepAll`: keep the whole output too (for partial credit by lines).
  OutputCheck(std::string_view expected, std::uint64_t limit, bool keepAll = false)
      : LimitedOutput(limit), expected_(expected), keepAll_(keepAll) {}

  bool matches() const { return !differs_ && size() == expected_.size(); }
  // Where the output first differs from the expected bytes, in context, as
  // describeDifference gives it; empty when it matches.
  std::string difference() const;
  // The first differing byte, counted from 1; 0 when the output matches.
  std::uint64_t differsAt() const;
  // The whole output, when kept.
  const std::string& kept() const { return kept_; }

 private:
  void take(std::string_view bytes) override;

  std::string_view expected_;
  bool differs_ = false;
  std::uint64_t at_ = 0;  // the first differing byte, once it differs
  std::string after_;     // the output from there on, as much as the report shows
  bool keepAll_ = false;
  std::string kept_;
};

// How many of the expected output's lines the output has in the same place
// (with the same line end, or none for both), of the lines of the longer of
// the two (so that a line too many costs as one too few).
struct LineMatch {
  std::uint64_t matched = 0, total = 0;
};
LineMatch matchLines(std::string_view expected, std::string_view actual);

class OutputRecord : public LimitedOutput {
 public:
  using LimitedOutput::LimitedOutput;
  const std::string& text() const { return text_; }

 private:
  void take(std::string_view bytes) override { text_.append(bytes); }
  std::string text_;
};

// Where two outputs first differ, with the bytes around it as escaped text:
// a line saying where, then the expected and the actual bytes in quotes and
// a caret under the first differing byte.
std::string describeDifference(std::string_view expected, std::string_view actual);

// The same from what an OutputCheck keeps: the first differing byte `at`,
// the actual bytes from there on (at least kContextBytes + 1 of them, or all
// there are) and the size of the whole actual output.
std::string describeDifference(std::string_view expected, std::uint64_t at, std::string_view actualFromAt,
                               std::uint64_t actualSize);

}  // namespace decmach::tools
