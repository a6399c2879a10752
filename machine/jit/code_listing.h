// A listing of the code a run generates: for each batch, each machine word
// with the host bytes made from it, then the batch's out-of-line exits. Written
// only when asked for (DECMACH_JIT_LISTING names a file); the bytes are
// x86-64 code, e.g. for `objdump -D -b binary -m i386:x86-64` after `xxd -r -p`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/word.h"

namespace decmach::jit {

class CodeListing {
 public:
  // Opens (truncates) the file the environment names; closed when none is
  // named or it cannot be written.
  static CodeListing fromEnvironment();
  CodeListing() = default;
  ~CodeListing();
  CodeListing(CodeListing&& other) noexcept : file_(other.file_), batches_(other.batches_) { other.file_ = nullptr; }
  CodeListing(const CodeListing&) = delete;
  CodeListing& operator=(const CodeListing&) = delete;
  CodeListing& operator=(CodeListing&&) = delete;

  bool open() const { return file_ != nullptr; }
  void batch(Word pc, std::size_t from, std::size_t to);
  void word(Word address, Word value, const std::uint8_t* code, std::size_t from, std::size_t to);
  void exits(const std::uint8_t* code, std::size_t from, std::size_t to);
  void flushed();

 private:
  explicit CodeListing(std::FILE* file) : file_(file) {}
  void bytes(const std::uint8_t* code, std::size_t from, std::size_t to);

  std::FILE* file_ = nullptr;
  std::size_t batches_ = 0;
};

}  // namespace decmach::jit
