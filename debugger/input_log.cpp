#include "debugger/input_log.h"

#include <algorithm>
#include <cstring>

#include "machine/opcode_table.h"
#include "streams/text_readers.h"

namespace decmach::debugger {

bool InputLog::forgetAfter(std::uint64_t position, bool endSeen) {
  const std::size_t keep =
      std::max(fixed_, static_cast<std::size_t>(std::min<std::uint64_t>(position, bytes_.size())));
  const bool stillClosed = endSeen ? closed_ : fixedClosed_;
  const bool forgot = keep < bytes_.size() || closed_ != stillClosed;
  bytes_.resize(keep);
  closed_ = stillClosed;
  return forgot;
}

std::size_t InputLogReader::read(char* buffer, std::size_t capacity) {
  const std::string_view bytes = log_.bytes();
  if (next_ >= bytes.size()) {
    if (!log_.closed()) starved_ = true;
    return 0;
  }
  const std::size_t n = std::min(capacity, static_cast<std::size_t>(bytes.size() - next_));
  std::memcpy(buffer, bytes.data() + next_, n);
  next_ += n;
  return n;
}

namespace {

std::optional<Service> serviceCalled(Word word) {
  if (opcodeOf(word) != static_cast<Word>(Opcode::Call)) return std::nullopt;
  return serviceOf(operandOf(word));
}

}  // namespace

bool readsConsole(Word word) {
  if (opcodeOf(word) == static_cast<Word>(Opcode::ReadChar)) return true;
  const auto service = serviceCalled(word);
  return service == Service::ReadNumber || service == Service::ReadString;
}

bool writesConsole(Word word) {
  if (opcodeOf(word) == static_cast<Word>(Opcode::WriteChar)) return true;
  const auto service = serviceCalled(word);
  return service == Service::PrintNumber || service == Service::PrintString;
}

bool readCanComplete(const InputLog& log, std::uint64_t position, Word word) {
  if (log.closed() || !readsConsole(word)) return true;
  // The same reads as the machine's, on a copy of the input from the same
  // position: they ask for no byte past the one that ends them.
  InputLogReader reader(log, position);
  CharSource trial(reader);
  if (opcodeOf(word) == static_cast<Word>(Opcode::ReadChar)) {
    trial.skipWhiteSpace();
  } else if (serviceCalled(word) == Service::ReadNumber) {
    std::int32_t value = 0;
    readDecimal(trial, value);
  } else {
    std::array<char, kLineCapacity> line;
    readLine(trial, line);
    readLine(trial, line);
  }
  return !reader.starved();
}

}  // namespace decmach::debugger
