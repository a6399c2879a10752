// decmach-tools asm SOURCE [-o OUTPUT]
#include <unistd.h>

#include "assembler/assembler.h"
#include "tools/commands.h"
#include "tools/file_io.h"

namespace decmach::tools {

const CommandInfo kAsmCommand{
    "asm", "SOURCE [-o OUTPUT]",
    "Assembles SOURCE into a program text for decmach, written to standard output\n"
    "or to OUTPUT. On errors, each is reported as SOURCE:LINE: message on standard\n"
    "error, the status is 1 and nothing is written.\n"
    "\n"
    "Source: one statement per line, ';' starts a comment, 'label:' may stand\n"
    "before a statement or alone on a line.\n"
    "  MNEMONIC [OPERAND]  an instruction; OPERAND is 0..999, a label or a service\n"
    "                      name (PrintNumber, PrintString, ReadNumber, ReadString)\n"
    "  word V              a word: a number or a label\n"
    "  string \"text\"       one word per byte, then a 0 word (escapes \\n \\t \\\\ \\\" \\0 \\xHH)\n"
    "  org A               the next word goes to address A\n"
    "\n"
    "Options:\n"
    "  -o OUTPUT   write the program text to OUTPUT (replaced only on success)\n"
    "  --help      show this help\n"
    "  --version   show the version\n"};

int asmCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"-o"});
  if (parsed.help) return printHelp(kAsmCommand);
  if (parsed.version) return printVersion();
  if (!parsed.error.empty()) return usageError(kAsmCommand, parsed.error);
  if (parsed.positionals.empty()) return usageError(kAsmCommand, "missing SOURCE");
  if (parsed.positionals.size() > 1) return usageError(kAsmCommand, "more than one SOURCE");
  if (parsed.options.size() > 1) return usageError(kAsmCommand, "more than one -o");
  const std::string& sourceName = parsed.positionals[0];

  std::string error;
  const auto source = readWholeFile(sourceName, error);
  if (!source) {
    writeFd(STDERR_FILENO, "decmach-tools asm: cannot read " + sourceName + ": " + error + "\n");
    return kStatusFailed;
  }
  const Assembly assembly = assemble(*source);
  if (!assembly.ok()) {
    writeFd(STDERR_FILENO, formatDiagnostics(assembly.errors, sourceName));
    return kStatusFailed;
  }
  const std::string text = formatProgramText(assembly.memory, debugInfoOf(assembly, sourceName));
  if (parsed.options.empty()) return writeFd(STDOUT_FILENO, text) ? kStatusOk : kStatusFailed;

  const std::string& output = parsed.options[0].second;
  if (!replaceFile(output, text, error)) {
    writeFd(STDERR_FILENO, "decmach-tools asm: cannot write " + output + ": " + error + "\n");
    return kStatusFailed;
  }
  return kStatusOk;
}

}  // namespace decmach::tools
