// PrintNumber (service 900); ReadNumber (service 950) is inline in the header.
#include "machine/console_services.h"

#include <array>
#include <cstring>

namespace decmach {

namespace {

// "00" "01" ... "99": two digits at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace

void printNumber(Console& console, Word value) {
  // The magnitude in unsigned arithmetic, so that -2147483648 needs no care.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  // The digits are formed from the right in `text`, then copied as one
  // 16-byte block: "-2147483648", the longest, has 11 characters.
  char text[16 + 11];  // bytes past the digits are copied along, never committed
  char* p = text + 11;
  while (magnitude >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (magnitude % 100)], 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * magnitude], 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--p = '-';
  char* out = console.output.reserve(16);
  std::memcpy(out, p, 16);
  console.output.commit(out + (text + 11 - p));
}

}  // namespace decmach
