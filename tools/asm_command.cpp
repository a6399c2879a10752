// decmach-tools asm SOURCE [-o OUTPUT] [--listing FILE] [--fatal-warnings]
#include <unistd.h>

#include <algorithm>

#include "assembler/assembler.h"
#include "assembler/source_listing.h"
#include "tools/commands.h"
#include "tools/file_io.h"

namespace decmach::tools {

// Turns one assembler source into a program text and, on request, a listing. The command line is
// checked to its end before the source is opened, so a usage error costs no reading or writing.
// The source is then read whole, assembled in memory and its diagnostics printed. Output starts
// only after the last reason to refuse has passed, which is what keeps an earlier output file
// intact when the source has errors.
const CommandInfo kAsmCommand{
    "asm", "SOURCE [-o OUTPUT] [--listing FILE] [--fatal-warnings]",
    "Assembles SOURCE into a program text for decmach, written to standard output\n"
    "or to OUTPUT, with notes after its end line that name the labels and the\n"
    "source line of each word for list, trace, test and debug. Each error is\n"
    "reported on standard error as SOURCE:LINE:COLUMN: error: message, then the\n"
    "source line and a caret under the part it is about; then the status is 1\n"
    "and nothing is written. Warnings, as SOURCE:LINE:COLUMN: warning: message,\n"
    "do not stop the assembly.\n"
    "\n"
    "Source: one statement per line, ';' starts a comment, 'label:' may stand\n"
    "before a statement or alone on a line and names the next word placed.\n"
    "  MNEMONIC [OPERAND]  an instruction; OPERAND is 0..999, a label or a service\n"
    "                      name (PrintNumber, PrintString, ReadNumber, ReadString)\n"
    "  word V              a word\n"
    "  string \"text\"       one word per byte, then a 0 word (escapes \\n \\t \\\\ \\\" \\' \\0 \\xHH)\n"
    "  org A               the next word goes to address A\n"
    "An operand or value is a number, a character 'c' (same escapes) or a label,\n"
    "and may add or subtract numbers and characters: loop+2, table-1, 'a'+1.\n"
    "\n"
    "Options:\n"
    "  -o OUTPUT         write the program text to OUTPUT (replaced only on success)\n"
    "  --listing FILE    also write a listing: each source line with its number,\n"
    "                    the addresses and the words it placed\n"
    "  --fatal-warnings  treat warnings as errors\n"
    "  --help            show this help\n"
    "  --version         show the version\n"};

namespace {

// Puts the tool's name and the file's name around the reason that writeOutputFile leaves in error;
// the caller only has to turn false into a status.
bool writeNamed(const std::string& name, std::string_view text) {
  std::string error;
  if (writeOutputFile(name, text, error)) return true;
  writeFd(STDERR_FILENO, "decmach-tools asm: cannot write " + name + ": " + error + "\n");
  return false;
}

// A few at a time: a source may have a great many.
void writeDiagnostics(const std::vector<Diagnostic>& diagnostics, const std::string& sourceName,
                      std::string_view source) {
  // One formatter serves all the batches, so only the text of up to 512 diagnostics is held at a
  // time: 1200 of them go out as 512, 512 and 176.
  const DiagnosticFormatter formatter(sourceName, source);
  constexpr std::size_t kBatch = 512;
  for (std::size_t i = 0; i < diagnostics.size(); i += kBatch) {
    const std::span<const Diagnostic> batch(diagnostics.data() + i, std::min(kBatch, diagnostics.size() - i));
    // When standard error takes no more, the rest is dropped; the exit status does not depend on
    // it.
    if (!writeFd(STDERR_FILENO, formatter.format(batch))) return;
  }
}

}  // namespace

int asmCommand(const std::vector<std::string>& arguments) {
  // The one flag without a value, taken out before the shared parser sees it.
  std::vector<std::string> args;
  bool fatalWarnings = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The "--" is copied along with what follows, since the shared parser must see it too. After
    // it, "--fatal-warnings" is an ordinary name and no longer the flag.
    if (arguments[i] == "--") {
      args.insert(args.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
      break;
    }
    if (arguments[i] == "--fatal-warnings") {
      fatalWarnings = true;
      continue;
    }
    args.push_back(arguments[i]);
  }
  const ParsedArguments parsed = parseArguments(args, {"-o", "--listing"});
  if (const auto done = commandPrelude(kAsmCommand, parsed, "SOURCE")) return *done;
  const std::string& sourceName = parsed.positionals[0];
  std::optional<std::string> output, listing;
  for (const auto& [name, value] : parsed.options) {
    // The parser accepts just these two names, so whatever is not "-o" is "--listing". The slot is
    // a reference: filling it fills output or listing, and a second use finds it taken.
    std::optional<std::string>& slot = name == "-o" ? output : listing;
    if (slot) return usageError(kAsmCommand, "more than one " + name);
    if (value.empty()) return usageError(kAsmCommand, "an empty file name for " + name);
    slot = value;
  }
  for (const std::optional<std::string>& out : {output, listing}) {
    // Equal names are caught by the text alone; sameFile adds the different spellings, symlinks
    // and hard links that lead to the source.
    if (out && (*out == sourceName || sameFile(*out, sourceName)))
      return usageError(kAsmCommand, "'" + *out + "' is the source: it would be overwritten");
  }
  // The text comparison is needed for outputs that do not exist yet, because sameFile is false for
  // them.
  if (output && listing && (*output == *listing || sameFile(*output, *listing)))
    return usageError(kAsmCommand, "the program text and the listing would go to the same file");

  std::string error;
  const auto source = readWholeFile(sourceName, error);
  if (!source) {
    writeFd(STDERR_FILENO, "decmach-tools asm: cannot read " + sourceName + ": " + error + "\n");
    return kStatusFailed;
  }
  const Assembly assembly = assemble(*source);
  // Warnings come only from a source without errors.
  writeDiagnostics(assembly.ok() ? assembly.warnings : assembly.errors, sourceName, *source);
  if (!assembly.ok()) return kStatusFailed;
  // Tested after the diagnostics were printed, so the user has seen the warnings that stop the
  // command.
  if (fatalWarnings && !assembly.warnings.empty()) {
    writeFd(STDERR_FILENO, "decmach-tools asm: warnings are errors with --fatal-warnings: nothing written\n");
    return kStatusFailed;
  }

  const std::string text = formatProgramText(assembly.memory, debugInfoOf(assembly, sourceName));
  bool ok = output ? writeNamed(*output, text) : writeFd(STDOUT_FILENO, text);
  // The write stands left of && so that the listing is still written when the program text failed;
  // either failure makes the status 1.
  if (listing) ok = writeNamed(*listing, formatSourceListing(*source, assembly)) && ok;
  return ok ? kStatusOk : kStatusFailed;
}

}  // namespace decmach::tools
