// A test's settings: the file `settings` in a folder applies to every test in
// that folder and in the folders below it, a file NAME.settings to the test
// NAME alone; the nearest file that sets a key wins. Each line is
// `key = value` or empty; `#` starts a comment. Keys:
//   steps          the step budget (a run that uses it up is a timeout)
//   points         what passing the test is worth (default 1)
//   max-steps      the most steps a passing run may take
//   output-limit   the most output bytes a run may write (K, M or G: binary units)
//   input-limit    the largest input or expected file
//   visibility     who sees the test's result: visible (default), hidden,
//                  after_due_date, after_published
//   hide-expected  yes: the report says that the test failed, never its
//                  input or expected output (no, the default, shows them)
//   partial        lines: a share of the points for each expected line the
//                  output matched; exact (the default): all or nothing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decmach::tools {

inline constexpr std::uint64_t kDefaultStepBudget = 10'000'000;
inline constexpr std::uint64_t kDefaultOutputLimit = 16ull << 20;
inline constexpr std::uint64_t kDefaultInputLimit = 64ull << 20;
// The most a test may be worth: a suite's sums stay far from overflow.
inline constexpr std::uint64_t kMostPoints = 1'000'000;

enum class Visibility { Visible, Hidden, AfterDueDate, AfterPublished };
enum class Partial { Exact, Lines };

// "visible", "hidden", "after_due_date" or "after_published".
std::string_view visibilityName(Visibility visibility);

struct Settings {
  std::optional<std::uint64_t> steps;
  std::optional<std::uint64_t> points;
  std::optional<std::uint64_t> maxSteps;
  std::optional<std::uint64_t> outputLimit;
  std::optional<std::uint64_t> inputLimit;
  std::optional<Visibility> visibility;
  std::optional<bool> hideExpected;
  std::optional<Partial> partial;

  // Takes every key that `nearer` sets.
  void override(const Settings& nearer);
};

// The limits a run goes by and how it is graded and shown: the settings
// over the command line's defaults.
struct RunLimits {
  std::uint64_t steps = kDefaultStepBudget;
  std::uint64_t points = 1;
  std::optional<std::uint64_t> maxSteps;
  std::uint64_t outputLimit = kDefaultOutputLimit;
  std::uint64_t inputLimit = kDefaultInputLimit;
  Visibility visibility = Visibility::Visible;
  bool hideExpected = false;
  Partial partial = Partial::Exact;

  RunLimits with(const Settings& settings) const;
};

// Parses a settings file into `settings`, the keys of its good lines; each
// wrong line adds a problem "PATH:3: unknown key 'step'" (`path` as given).
// True when there was none.
bool parseSettings(std::string_view text, std::string_view path, Settings& settings,
                   std::vector<std::string>& problems);

// A count of bytes: digits, optionally followed by K, M or G (1024, 1024^2,
// 1024^3); false when it is none or does not fit 64 bits.
bool parseByteCount(std::string_view text, std::uint64_t& value);

}  // namespace decmach::tools
