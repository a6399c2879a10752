/*
 * Turns a command's arguments into options and positionals, and answers what the subcommands have
 * in common. parseArguments prints nothing: it records help, version and the first error, and
 * commandPrelude then decides which of them ends the command. Messages for a wrong command line go
 * to standard error with kStatusUsage, while help and version go to standard output and fail only
 * when that cannot be written.
 */
#include "tools/command_line.h"

#include <unistd.h>

#include <algorithm>

#include "streams/fd_streams.h"

namespace decmach::tools {

ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const std::vector<std::string_view>& valueOptions,
                               const std::vector<std::string_view>& flagOptions) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are too short to be options and count as positionals.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg == "--version") {
      parsed.version = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Only long names split at '=': "--listing=a=b" gives the value "a=b", while "-o=x" stays
    // whole and is looked up as a name.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // A flag given with '=' is not matched here, so it ends as an unknown option unless it is also
    // in valueOptions.
    if (!hasValue && std::find(flagOptions.begin(), flagOptions.end(), name) != flagOptions.end()) {
      parsed.options.emplace_back(name, "");
      continue;
    }
    if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end()) {
      // Parsing goes on after an error so that a later --help is still found; the first error is
      // the one kept.
      if (parsed.error.empty()) parsed.error = "unknown option '" + name + "'";
      continue;
    }
    if (!hasValue) {
      if (i + 1 == args.size()) {
        if (parsed.error.empty()) parsed.error = "option '" + name + "' needs a value";
        continue;
      }
      // The next argument is taken whatever it looks like, even "--" or another option's name.
      value = args[++i];
    }
    parsed.options.emplace_back(name, value);
  }
  return parsed;
}

bool writeFd(int fd, std::string_view text) {
  FdWriter writer(fd);
  return writer.write(text.data(), text.size());
}

std::optional<int> commandPrelude(const CommandInfo& command, const ParsedArguments& parsed,
                                  std::string_view positional, std::size_t most) {
  // Help and version come before the error, so "--bad --help" prints the help.
  if (parsed.help) return printHelp(command);
  if (parsed.version) return printVersion();
  if (!parsed.error.empty()) return usageError(command, parsed.error);
  const std::vector<std::string>& given = parsed.positionals;
  if (most == 0 && !given.empty()) return usageError(command, "unexpected " + given[0]);
  if (most > 0 && given.empty()) return usageError(command, "missing " + std::string(positional));
  if (given.size() > most) return usageError(command, "more than one " + std::string(positional));
  return std::nullopt;
}

int usageError(const CommandInfo& command, std::string_view error) {
  std::string text = "decmach-tools";
  // An empty name stands for the tool itself, and the message then starts "decmach-tools: ".
  if (!command.name.empty()) {
    text += ' ';
    text += command.name;
  }
  text += ": ";
  text += error;
  text += "\nusage: decmach-tools ";
  text += command.name;
  if (!command.name.empty() && !command.usage.empty()) text += ' ';
  text += command.usage;
  text += '\n';
  writeFd(STDERR_FILENO, text);
  return kStatusUsage;
}

int printHelp(const CommandInfo& command) {
  std::string text = "usage: decmach-tools ";
  text += command.name;
  if (!command.name.empty() && !command.usage.empty()) text += ' ';
  text += command.usage;
  text += "\n\n";
  text += command.help;
  return writeFd(STDOUT_FILENO, text) ? kStatusOk : kStatusFailed;
}

int printVersion() {
  return writeFd(STDOUT_FILENO, "decmach-tools " DECMACH_VERSION "\n") ? kStatusOk : kStatusFailed;
}

// `value` is set on success alone; empty text, a sign or a space is refused.
bool parseCount(std::string_view text, unsigned long long max, unsigned long long& value) {
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned long long>(c - '0');
    // Keeps max - digit below from wrapping around when max is less than 9.
    if (digit > max) return false;
    // Tests before multiplying, so v cannot overflow. With max 255 and v 25, digit 5 passes as 25
    // is not above 250 / 10, but digit 6 fails as 249 / 10 is 24.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

}  // namespace decmach::tools
