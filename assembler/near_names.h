// The name a slip of the keyboard most likely meant: "did you mean" for
// mnemonics, service names and labels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace decmach::tools {

// The edits (a byte inserted, deleted or replaced, or two neighbours swapped)
// that turn `a` into `b`; letters compare without case when `ignoreCase`.
std::size_t editDistance(std::string_view a, std::string_view b, bool ignoreCase);

struct NameChoice {
  std::string_view name;
  bool ignoreCase = false;  // mnemonics and services are named in any case, labels exactly
};

// The candidate closest to `typed` when it is close enough to be a slip (one
// edit for a short name, two for a longer one, never the whole name); the
// first of equally close ones; empty when none is close or `typed` itself is
// among them.
std::string nearestName(std::string_view typed, const std::vector<NameChoice>& candidates);

}  // namespace decmach::tools
