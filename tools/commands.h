// The subcommands of decmach-tools. Each takes the arguments after its name
// and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace decmach::tools {

// Pairs a descriptor with a function for each subcommand: main.cpp finds the command by the
// descriptor's name and calls the function with the remaining arguments. The extern declarations
// matter, as a const object at namespace scope is otherwise private to its source file; the files
// that define the descriptors include this header for that reason.
extern const CommandInfo kAsmCommand;
extern const CommandInfo kListCommand;
extern const CommandInfo kTraceCommand;
extern const CommandInfo kTestCommand;
extern const CommandInfo kLspCommand;
extern const CommandInfo kDapCommand;
extern const CommandInfo kDebugCommand;
extern const CommandInfo kProfileCommand;
extern const CommandInfo kSimilarCommand;

int asmCommand(const std::vector<std::string>& args);
int listCommand(const std::vector<std::string>& args);
int traceCommand(const std::vector<std::string>& args);
int testCommand(const std::vector<std::string>& args);
int lspCommand(const std::vector<std::string>& args);
int dapCommand(const std::vector<std::string>& args);
int debugCommand(const std::vector<std::string>& args);
int profileCommand(const std::vector<std::string>& args);
int similarCommand(const std::vector<std::string>& args);

}  // namespace decmach::tools
