/*
 * Cuts back or replaces the tail of the recorded input, and tells from one instruction word alone
 * whether it reads or writes the console.
 */
#include "debugger/input_log.h"

#include <algorithm>

#include "machine/opcode_table.h"
#include "session/input_wait.h"

namespace decmach::debugger {

bool InputLog::forgetAfter(std::uint64_t position, bool endSeen) {
  const std::string_view bytes = queue_.bytes();
  const std::size_t size = bytes.size();
  std::size_t keep = std::max(fixed_, static_cast<std::size_t>(std::min<std::uint64_t>(position, size)));
  // A line given is kept whole, its line end included: a read that took
  // part of it reads it the same way again.
  if (keep > 0 && keep < size && bytes[keep - 1] != '\n') {
    // With "12 34\n56\n", nothing fixed and position 2, the line end is at 5, so `keep` becomes 6
    // and only the second line goes.
    const std::size_t end = bytes.find('\n', keep);
    keep = end == std::string_view::npos ? size : end + 1;
  }
  const bool stillClosed = endSeen ? queue_.closed() : fixedClosed_;
  // Worked out before cutBack changes the queue; reopening a closed input counts even when no byte
  // goes.
  const bool forgot = keep < size || queue_.closed() != stillClosed;
  queue_.cutBack(keep, stillClosed);
  return forgot;
}

void InputLog::replaceAfter(std::uint64_t position, std::string_view bytes, bool closed) {
  const std::size_t size = queue_.bytes().size();
  // Unlike forgetAfter, this may cut into the fixed bytes or the middle of a line.
  queue_.cutBack(static_cast<std::size_t>(std::min<std::uint64_t>(position, size)), false);
  queue_.feed(bytes);
  if (closed) queue_.close();
  fixWhatIsThere();
}

bool readsConsole(Word word) { return consoleReadOf(word) != ConsoleRead::None; }

bool writesConsole(Word word) {
  if (opcodeOf(word) == static_cast<Word>(Opcode::WriteChar)) return true;
  if (opcodeOf(word) != static_cast<Word>(Opcode::Call)) return false;
  const auto service = serviceOf(operandOf(word));
  return service == Service::PrintNumber || service == Service::PrintString;
}

}  // namespace decmach::debugger
