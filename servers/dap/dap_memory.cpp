// Memory as the editor's memory and disassembly views see it. A memory
// reference is a word's address ("5" or "0x5", as the frames' instruction
// references are); memory is read and written as bytes, each word four of
// them, least significant first, its first byte at four times its address.
// The disassembly is one instruction a word.
#include <array>

#include "assembler/program_text.h"
#include "servers/dap/dap_server.h"
#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

namespace {

// The size of memory in bytes, and so the first byte address past its end. It is 64 bits wide so
// that sums with a client's offsets are made in 64 bits too.
constexpr std::int64_t kBytes = std::int64_t{kMemorySize} * 4;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes at a time into 24 bits and cuts them into four 6-bit digits. A short last
// group is filled with zero bits.
std::string base64(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A group of n bytes has n + 1 real digits; the rest is padding. The single byte 0x4d gives
    // the digits 19 and 16, so "TQ==".
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kBase64[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

// Decodes up to the first '=' and ignores what follows it. Any character outside the alphabet, a
// space or line break included, gives nullopt.
std::optional<std::string> unbase64(std::string_view text) {
  std::string bytes;
  std::uint32_t v = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const char* at = std::find(kBase64, kBase64 + 64, c);
    if (at == kBase64 + 64) return std::nullopt;
    // Old bits shifted out at the top of v do no harm: at most 12 of the lowest bits are still
    // waiting, and a byte is taken as soon as 8 are there. Bits left over at the end are padding
    // and are dropped.
    v = (v << 6) | static_cast<std::uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((v >> bits) & 0xff);
    }
  }
  return bytes;
}

// Gives exactly four hex digits, so byte 20 is "0x0014".
std::string hexAddress(std::int64_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(byte >> shift) & 15];
  return "0x" + text;
}

}  // namespace

// Reads an unsigned reference, decimal or hex after "0x". A sign, a space or a bare "0x" gives
// nullopt.
std::optional<std::int64_t> memoryReference(std::string_view text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  if (hex) text.remove_prefix(2);
  // Twelve digits are at most 48 bits even in hex, so neither the sum below nor a caller's
  // multiplication by 4 can overflow 64 bits.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
  }
  return value;
}

json DapServer::readMemory(const json& arguments) {
  debugger::Engine& e = engine();
  const std::optional<std::int64_t> word = memoryReference(stringField(arguments, "memoryReference"));
  if (!word) throw DapError("not a memory reference: " + stringField(arguments, "memoryReference"));
  const std::int64_t offset = integerField(arguments, "offset", -kMostFieldInteger, kMostFieldInteger, 0);
  const std::int64_t count = integerField(arguments, "count", 0, kBytes);
  // The reference counts words and the offset counts bytes: reference 5 with offset 2 starts at
  // byte 22, the third byte of word 5.
  std::int64_t start = *word * 4 + offset;
  std::int64_t end = start + count;
  // Before the first byte there is nothing: the data starts at 0.
  start = std::clamp<std::int64_t>(start, 0, kBytes);
  // start has to be clamped before it serves as the lower bound here. A range that lies wholly
  // before memory then comes out empty instead of reversed.
  end = std::clamp<std::int64_t>(end, start, kBytes);
  std::string bytes;
  const MachineState& m = e.state();
  for (std::int64_t b = start; b < end; ++b) {
    // Unsigned, so that a negative word splits into its two's complement bytes; byte 22 is word 5
    // shifted right by 8 * 2 = 16.
    const auto value = static_cast<std::uint32_t>(m.memory[static_cast<std::size_t>(b / 4)]);
    bytes += static_cast<char>((value >> (8 * (b % 4))) & 0xff);
  }
  json body = {{"address", hexAddress(start)}, {"data", base64(bytes)}};
  // Counts what was asked for past the end: 10 bytes starting 4 before the end of memory leave 6
  // unreadable.
  if (const std::int64_t past = *word * 4 + offset + count - end; past > 0) body["unreadableBytes"] = past;
  return body;
}

// Writing cuts off the run's recorded future, as setting a word does.
json DapServer::writeMemory(const json& arguments) {
  requireStopped("change its memory");
  const std::optional<std::int64_t> word = memoryReference(stringField(arguments, "memoryReference"));
  if (!word) throw DapError("not a memory reference: " + stringField(arguments, "memoryReference"));
  const std::int64_t offset = integerField(arguments, "offset", -kMostFieldInteger, kMostFieldInteger, 0);
  const std::optional<std::string> bytes = unbase64(stringField(arguments, "data"));
  if (!bytes) throw DapError("the data is not base64");
  const bool partial = boolField(arguments, "allowPartial", false);
  const std::int64_t start = *word * 4 + offset;
  const std::int64_t size = static_cast<std::int64_t>(bytes->size());
  // allowPartial forgives bytes past the end, which are cut off below, but not a start before byte
  // 0.
  if (start < 0 || (start + size > kBytes && !partial)) throw DapError("the bytes lie outside memory");
  const std::int64_t end = std::min(start + size, kBytes);
  // The bytes are merged in a copy first, because a write may begin or end inside a word and the
  // engine takes whole words.
  MachineState m = engine_->state();  // the words as they will be
  for (std::int64_t b = start; b < end; ++b) {
    auto value = static_cast<std::uint32_t>(m.memory[static_cast<std::size_t>(b / 4)]);
    const auto shift = static_cast<std::uint32_t>(8 * (b % 4));
    // Clears one byte of the word and puts the new one in: writing 0xff at byte 21 turns word 5
    // from 0x0102 into 0xff02.
    value = (value & ~(0xffu << shift)) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[static_cast<std::size_t>(b - start)])) << shift);
    m.memory[static_cast<std::size_t>(b / 4)] = static_cast<Word>(value);
  }
  // The upper bound rounds up to take in a partly written last word: bytes 21 to 24 touch words 5
  // and 6. Words that keep their value are skipped, so writing back the same bytes does not cut
  // off the recorded future.
  for (std::int64_t a = start / 4; a < (end + 3) / 4; ++a)
    if (m.memory[static_cast<std::size_t>(a)] != engine_->state().memory[static_cast<std::size_t>(a)])
      engine_->setWord(static_cast<Word>(a), m.memory[static_cast<std::size_t>(a)]);
  event("invalidated", {{"areas", json::array({"variables"})}});
  return {{"bytesWritten", end - start}};
}

json DapServer::disassemble(const json& arguments) {
  debugger::Engine& e = engine();
  const std::optional<std::int64_t> word = memoryReference(stringField(arguments, "memoryReference"));
  if (!word) throw DapError("not a memory reference: " + stringField(arguments, "memoryReference"));
  const std::int64_t offset = integerField(arguments, "offset", -kMostFieldInteger, kMostFieldInteger, 0);
  // Both offsets are added in words and the result may be negative. Reference 3 with instruction
  // offset -5 starts at -2.
  const std::int64_t first =
      *word + offset / 4 + integerField(arguments, "instructionOffset", -kMostFieldInteger, kMostFieldInteger, 0);
  const std::int64_t count = integerField(arguments, "instructionCount", 0, 100000);
  const MachineState& m = e.state();
  json list = json::array();
  // Each address asked for gets a row, even outside memory, because the client counts on receiving
  // as many rows as it requested.
  for (std::int64_t a = first; a < first + count; ++a) {
    json row = {{"address", std::to_string(a)}};
    if (a < 0 || a >= kMemorySize) {
      row["instruction"] = "(outside memory)";
      row["presentationHint"] = "invalid";
      list.push_back(row);
      continue;
    }
    const auto address = static_cast<Word>(a);
    const Word value = m.memory[static_cast<std::size_t>(address)];
    row["instruction"] = memoryWordText(address, value);
    row["instructionBytes"] = std::to_string(value);
    if (const std::string* label = labelExactlyAt(program_->notes, address)) row["symbol"] = *label;
    // Without a line table the line is the address plus one, the numbering of the text that
    // sourceRequest makes.
    if (json source = sourceOf(address); !source.is_null()) {
      row["location"] = std::move(source);
      if (const auto at = program_->symbols.positionOf(address)) row["line"] = line(at->line);
      else if (!program_->notes.hasLines()) row["line"] = line(static_cast<std::size_t>(address) + 1);
    }
    list.push_back(row);
  }
  return {{"instructions", list}};
}

}  // namespace decmach::servers
