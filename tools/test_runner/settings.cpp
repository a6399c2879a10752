#include "tools/test_runner/settings.h"

#include <array>
#include <utility>

namespace decmach::tools {

namespace {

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
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

}  // namespace

void Settings::override(const Settings& nearer) {
  if (nearer.steps) steps = nearer.steps;
  if (nearer.points) points = nearer.points;
  if (nearer.maxSteps) maxSteps = nearer.maxSteps;
  if (nearer.outputLimit) outputLimit = nearer.outputLimit;
  if (nearer.inputLimit) inputLimit = nearer.inputLimit;
}

RunLimits RunLimits::with(const Settings& s) const {
  RunLimits limits = *this;
  if (s.steps) limits.steps = *s.steps;
  if (s.points) limits.points = *s.points;
  if (s.maxSteps) limits.maxSteps = s.maxSteps;
  if (s.outputLimit) limits.outputLimit = *s.outputLimit;
  if (s.inputLimit) limits.inputLimit = *s.inputLimit;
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
  if (shift != 0) text.remove_suffix(1);
  std::uint64_t v = 0;
  if (!parseDecimal(text, v) || v > (UINT64_MAX >> shift)) return false;
  value = v << shift;
  return true;
}

bool parseSettings(std::string_view text, std::string_view fileName, Settings& settings,
                   std::string& problem) {
  const std::array<std::pair<std::string_view, std::optional<std::uint64_t> Settings::*>, 5> keys{{
      {"steps", &Settings::steps},
      {"points", &Settings::points},
      {"max-steps", &Settings::maxSteps},
      {"output-limit", &Settings::outputLimit},
      {"input-limit", &Settings::inputLimit},
  }};
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const std::string where = std::string(fileName) + ":" + std::to_string(lineNumber) + ": ";
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problem = where + "expected 'key = value'";
      return false;
    }
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    bool known = false;
    for (const auto& [name, member] : keys) {
      if (key != name) continue;
      known = true;
      std::uint64_t v = 0;
      const bool isBytes = key.ends_with("-limit");
      if (!(isBytes ? parseByteCount(value, v) : parseDecimal(value, v))) {
        problem = where + std::string(key) + " needs " + (isBytes ? "a byte count" : "a count") + ", not '" +
                  std::string(value) + "'";
        return false;
      }
      if (key == "points" && v > kMostPoints) {
        problem = where + "points is at most " + std::to_string(kMostPoints) + ", not " + std::string(value);
        return false;
      }
      settings.*member = v;
    }
    if (!known) {
      problem = where + "unknown key '" + std::string(key) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace decmach::tools
