// decmach-tools lsp and decmach-tools dap: the servers on standard input and
// output.
#include <signal.h>
#include <unistd.h>

#include "servers/dap/dap_server.h"
#include "servers/lsp/lsp_server.h"
#include "streams/fd_streams.h"
#include "tools/commands.h"

namespace decmach::tools {

const CommandInfo kLspCommand{
    "lsp", "",
    "Runs the language server for assembler sources on standard input and\n"
    "output (the Language Server Protocol): diagnostics as you type, hover,\n"
    "go to definition, references, rename, completion and document symbols.\n"
    "Editors start it themselves; it ends on 'exit' or when its input closes.\n"
    "\n"
    "Options:\n"
    "  --help      show this help\n"
    "  --version   show the version\n"};

const CommandInfo kDapCommand{
    "dap", "",
    "Runs the debug adapter on standard input and output (the Debug Adapter\n"
    "Protocol). Its launch configuration names the program: an assembler source\n"
    "(.s), assembled on the fly, or a program text with the assembler's notes.\n"
    "Breakpoints by line with conditions, stepping in, over and out, step back\n"
    "and reverse continue, registers, stack and memory, the debugger's\n"
    "expressions. The program's input comes from 'inputFile' or 'input' in the\n"
    "launch configuration, or else from lines typed into the debug console.\n"
    "\n"
    "Options:\n"
    "  --help      show this help\n"
    "  --version   show the version\n"};

namespace {

// Parses a server command's (empty) command line; -1 when the server should run.
int serverArguments(const CommandInfo& command, const std::vector<std::string>& args) {
  // Editors pass "--stdio" to servers by habit; it is what the server does anyway.
  std::vector<std::string> rest;
  for (const std::string& a : args)
    if (a != "--stdio") rest.push_back(a);
  const ParsedArguments parsed = parseArguments(rest, {});
  if (const auto done = commandPrelude(command, parsed, "", 0)) return *done;
  // A client that goes away makes writes fail instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  return -1;
}

}  // namespace

int lspCommand(const std::vector<std::string>& args) {
  if (const int status = serverArguments(kLspCommand, args); status >= 0) return status;
  FdWriter out(STDOUT_FILENO);
  servers::LspServer server(out);
  servers::serveDescriptor(STDIN_FILENO, server);
  return server.exitStatus();
}

}  // namespace decmach::tools

namespace decmach::tools {

int dapCommand(const std::vector<std::string>& args) {
  if (const int status = serverArguments(kDapCommand, args); status >= 0) return status;
  FdWriter out(STDOUT_FILENO);
  servers::DapServer server(out);
  servers::serveDescriptor(STDIN_FILENO, server);
  return 0;
}

}  // namespace decmach::tools
