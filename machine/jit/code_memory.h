// Memory for generated code. Its pages are never writable and executable at
// once: the translator makes them writable while it writes, then executable
// (read and execute only) before anything runs there.
//
// Why switching the protection rather than two views of one shared memory
// object: no address ever lets a stray write land in code that will run, the
// switches are few (the translator compiles everything a program can reach
// in one go, and a run that keeps rewriting its code soon goes back to the
// interpreter), and tools that watch for new code in anonymous memory, such
// as valgrind, see every change.
//
// The operations are a table of functions so that tests can stand in for a
// system that refuses executable memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decmach::jit {

struct CodeMemoryOps {
  // Maps `bytes` of readable and writable memory; nullptr when that fails.
  void* (*map)(std::size_t bytes);
  // Makes the pages of [at, at + bytes) readable and writable, or readable
  // and executable; false when the system refuses.
  bool (*protect)(void* at, std::size_t bytes, bool executable);
  void (*unmap)(void* at, std::size_t bytes);
};

// mmap and mprotect where they exist; elsewhere operations that always fail.
const CodeMemoryOps& systemCodeMemory();

// One mapping, owned.
class CodeMemory {
 public:
  CodeMemory(const CodeMemoryOps& ops, std::size_t bytes);
  ~CodeMemory();
  CodeMemory(const CodeMemory&) = delete;
  CodeMemory& operator=(const CodeMemory&) = delete;

  bool mapped() const { return base_ != nullptr; }
  std::uint8_t* base() const { return base_; }
  std::size_t size() const { return size_; }
  // The pages that hold [from, size()): writable, or executable.
  bool makeWritable(std::size_t from) { return protect(from, false); }
  bool makeExecutable(std::size_t from) { return protect(from, true); }

 private:
  bool protect(std::size_t from, bool executable);

  const CodeMemoryOps& ops_;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace decmach::jit
