/*
 * Turns the text of a settings file into optional values and lays them over others. parseSettings
 * cuts the text into lines and passes each key and value to setKey, which fills one member of
 * Settings or returns a message that parseSettings prefixes with path and line number. A member
 * stays empty until a line sets it, and both override and with rely on that to tell "not set" from
 * a set value. Settings merge through override, and with then puts the result over a full set of
 * limits.
 */
#include "tools/test_runner/settings.h"

#include <array>
#include <utility>

namespace decmach::tools {

namespace {

// Strips '\r' at the back only, which is enough for lines that end in CRLF, since the caller
// splits at '\n'.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With v at
    // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes; a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// Read in both directions: setKey looks up the name, visibilityName the value.
constexpr std::array<std::pair<std::string_view, Visibility>, 4> kVisibilities{{
    {"visible", Visibility::Visible},
    {"hidden", Visibility::Hidden},
    {"after_due_date", Visibility::AfterDueDate},
    {"after_published", Visibility::AfterPublished},
}};

// Sets the key from its value; the reason why not otherwise.
std::string setKey(std::string_view key, std::string_view value, Settings& s) {
  const std::array<std::pair<std::string_view, std::optional<std::uint64_t> Settings::*>, 5> counts{{
      {"steps", &Settings::steps},
      {"points", &Settings::points},
      {"max-steps", &Settings::maxSteps},
      {"output-limit", &Settings::outputLimit},
      {"input-limit", &Settings::inputLimit},
  }};
  const std::string quotedValue = "'" + std::string(value) + "'";
  for (const auto& [name, member] : counts) {
    if (key != name) continue;
    std::uint64_t v = 0;
    // The key's ending picks the parser, so "output-limit = 2K" is accepted but "steps = 2K" is
    // not.
    const bool isBytes = key.ends_with("-limit");
    if (!(isBytes ? parseByteCount(value, v) : parseDecimal(value, v)))
      return std::string(key) + " needs " + (isBytes ? "a byte count" : "a count") + ", not " + quotedValue;
    if (key == "points" && v > kMostPoints)
      return "points is at most " + std::to_string(kMostPoints) + ", not " + std::string(value);
    // Reached only after the checks, so a bad value leaves the member as it was; a repeated key
    // takes its last good value.
    s.*member = v;
    return "";
  }
  if (key == "visibility") {
    for (const auto& [name, v] : kVisibilities) {
      if (value != name) continue;
      s.visibility = v;
      return "";
    }
    return "visibility needs visible, hidden, after_due_date or after_published, not " + quotedValue;
  }
  if (key == "hide-expected") {
    if (value != "yes" && value != "no") return "hide-expected needs yes or no, not " + quotedValue;
    s.hideExpected = value == "yes";
    return "";
  }
  if (key == "partial") {
    if (value != "lines" && value != "exact") return "partial needs lines or exact, not " + quotedValue;
    s.partial = value == "lines" ? Partial::Lines : Partial::Exact;
    return "";
  }
  return "unknown key '" + std::string(key) +
         "' (the keys: steps, points, max-steps, output-limit, input-limit, visibility, hide-expected, partial)";
}

}  // namespace

std::string_view visibilityName(Visibility visibility) {
  for (const auto& [name, v] : kVisibilities)
    if (v == visibility) return name;
  return "visible";
}

// Call it from the farthest settings to the nearest: each call overwrites what earlier ones set.
void Settings::override(const Settings& nearer) {
  if (nearer.steps) steps = nearer.steps;
  if (nearer.points) points = nearer.points;
  if (nearer.maxSteps) maxSteps = nearer.maxSteps;
  if (nearer.outputLimit) outputLimit = nearer.outputLimit;
  if (nearer.inputLimit) inputLimit = nearer.inputLimit;
  if (nearer.visibility) visibility = nearer.visibility;
  if (nearer.hideExpected) hideExpected = nearer.hideExpected;
  if (nearer.partial) partial = nearer.partial;
}

RunLimits RunLimits::with(const Settings& s) const {
  RunLimits limits = *this;
  if (s.steps) limits.steps = *s.steps;
  if (s.points) limits.points = *s.points;
  // Copied without a dereference, as maxSteps is optional in RunLimits too: empty means no such
  // limit was given.
  if (s.maxSteps) limits.maxSteps = s.maxSteps;
  if (s.outputLimit) limits.outputLimit = *s.outputLimit;
  if (s.inputLimit) limits.inputLimit = *s.inputLimit;
  if (s.visibility) limits.visibility = *s.visibility;
  if (s.hideExpected) limits.hideExpected = *s.hideExpected;
  if (s.partial) limits.partial = *s.partial;
  return limits;
}

bool parseByteCount(std::string_view text, std::uint64_t& value) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      default: break;
    }
  }
  // A nonzero shift means a unit letter was found. A lone "K" leaves empty text, which
  // parseDecimal refuses.
  if (shift != 0) text.remove_suffix(1);
  std::uint64_t v = 0;
  // Keeps the shift from losing high bits: with G the largest count is 17179869183, so
  // "17179869184G" fails.
  if (!parseDecimal(text, v) || v > (UINT64_MAX >> shift)) return false;
  value = v << shift;
  return true;
}

bool parseSettings(std::string_view text, std::string_view path, Settings& settings,
                   std::vector<std::string>& problems) {
  // The list may already hold problems from other files, so success is judged by growth, not
  // emptiness.
  const std::size_t before = problems.size();
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 on a last line lacking '\n', and the loop
    // would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const std::string where = std::string(path) + ":" + std::to_string(lineNumber) + ": ";
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problems.push_back(where + "expected 'key = value'");
      continue;
    }
    const std::string problem = setKey(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)), settings);
    if (!problem.empty()) problems.push_back(where + problem);
  }
  return problems.size() == before;
}

}  // namespace decmach::tools
