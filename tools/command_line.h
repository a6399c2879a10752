// What the subcommands of decmach-tools share: argument parsing, help and
// usage texts, exit statuses and plain output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace decmach::tools {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailed = 1;   // as decmach: a failure, a fault, a load error
inline constexpr int kStatusUsage = 2;    // the command line was wrong
inline constexpr int kStatusStopped = 3;  // trace: the step limit or a breakpoint ended the run

struct CommandInfo {
  std::string_view name;
  std::string_view usage;  // the arguments after the command's name
  std::string_view help;   // what --help prints after the usage line
};

struct ParsedArguments {
  bool help = false;
  bool version = false;
  std::vector<std::pair<std::string, std::string>> options;  // in command-line order
  std::vector<std::string> positionals;
  std::string error;  // set when the command line cannot be understood
};

// Splits args into options and positional arguments. Options in `valueOptions`
// take a value, as the next argument or after '='; those in `flagOptions` take
// none (they are listed with an empty value); "--" ends the options.
ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const std::vector<std::string_view>& valueOptions,
                               const std::vector<std::string_view>& flagOptions = {});

// The start that every command shares: --help and --version answered, a
// command line that cannot be understood reported, and the positional
// arguments counted: `positional` names them in the messages ("missing
// PROGRAM", "more than one PROGRAM"); with `most` 0 the command takes none
// ("unexpected ARG"). Returns the status to end with when the prelude ended
// the command, nothing when the command goes on.
std::optional<int> commandPrelude(const CommandInfo& command, const ParsedArguments& parsed,
                                  std::string_view positional, std::size_t most = 1);

// Prints "decmach-tools COMMAND: error" and the usage line on standard error;
// returns kStatusUsage.
int usageError(const CommandInfo& command, std::string_view error);

// --help and --version, on standard output; return kStatusOk (or kStatusFailed
// when standard output cannot be written).
int printHelp(const CommandInfo& command);
int printVersion();

// Writes everything to a descriptor; false on failure.
bool writeFd(int fd, std::string_view text);

// A decimal number without sign that fits `max`.
bool parseCount(std::string_view text, unsigned long long max, unsigned long long& value);

}  // namespace decmach::tools
