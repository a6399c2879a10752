/*
 * Maps pages for code and switches their protection, with CodeMemory going through the table in
 * ops_ for both.
 */
#include "machine/jit/code_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace decmach::jit {

namespace {

void* mapPages(std::size_t bytes) {
  // mmap reports failure as MAP_FAILED, not null, but CodeMemory tests for null.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
bool protectPages(void* at, std::size_t bytes, bool executable) {
  return mprotect(at, bytes, executable ? PROT_READ | PROT_EXEC : PROT_READ | PROT_WRITE) == 0;
}
void unmapPages(void* at, std::size_t bytes) { munmap(at, bytes); }
std::size_t pageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

constexpr CodeMemoryOps kSystem{mapPages, protectPages, unmapPages};

}  // namespace

const CodeMemoryOps& systemCodeMemory() { return kSystem; }

CodeMemory::CodeMemory(const CodeMemoryOps& ops, std::size_t bytes) : ops_(ops) {
  const std::size_t page = pageSize();
  // Rounds up to whole pages: with pages of 4096, 5000 bytes become 8192.
  const std::size_t rounded = (bytes + page - 1) / page * page;
  base_ = static_cast<std::uint8_t*>(ops_.map(rounded));
  if (base_ != nullptr) size_ = rounded;
}

CodeMemory::~CodeMemory() {
  if (base_ != nullptr) ops_.unmap(base_, size_);
}

bool CodeMemory::protect(std::size_t from, bool executable) {
  const std::size_t page = pageSize();
  // mprotect needs a page-aligned start, so 5000 goes down to 4096 and earlier bytes of that page
  // change too. After a failed map size_ is 0, and this returns true: check mapped() first.
  const std::size_t start = from / page * page;
  if (start >= size_) return true;
  return ops_.protect(base_ + start, size_ - start, executable);
}

}  // namespace decmach::jit
