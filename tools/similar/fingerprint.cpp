/*
 * Reduces a program to a sequence of tokens, one hash for each word that counts, so that two
 * programs can be compared even when their code or data lies at different addresses. fingerprintOf
 * opens the program and keeps its notes and source lines; tokensOf chooses the words, and tokenOf
 * hashes each one. The notes decide what is data and what was placed at all; without them the
 * words themselves have to tell.
 */
#include "tools/similar/fingerprint.h"

#include <filesystem>

#include "machine/opcode_table.h"
#include "program/open_program.h"

namespace decmach::tools::similar {

namespace {

// The result depends on the order of the calls. The small first values 1, 2 and 5 used below start
// separate series for data, instructions and jump distances.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

bool placed(const DebugInfo& notes, std::size_t a) { return notes.places[a].kind != Placement::Nothing; }

bool isData(const DebugInfo& notes, std::size_t a) {
  const Placement k = notes.places[a].kind;
  return k == Placement::Data || k == Placement::String;
}

// The token of the word at `a`: data by its value, an instruction by its
// opcode and what its operand stands for.
Token tokenOf(const MemoryImage& memory, const DebugInfo& notes, bool withNotes, std::size_t a) {
  const Word value = memory[a];
  const Token data{mix(1, static_cast<std::uint64_t>(value)), static_cast<Word>(a), true};
  if (withNotes && isData(notes, a)) return data;
  // The last three digits are the operand: 2045 splits into 2 and 45. Negative words do not split
  // usefully and are turned away below.
  const Word op = value / 1000, operand = value % 1000;
  const OpcodeInfo* info = nullptr;
  for (const OpcodeInfo& o : kOpcodes)
    if (static_cast<Word>(o.opcode) == op) info = &o;
  if (value < 0 || info == nullptr) return data;  // no instruction: data after all
  std::uint64_t h = mix(2, static_cast<std::uint64_t>(op));
  switch (info->operand) {
    case OperandKind::None: break;
    case OperandKind::Immediate: h = mix(h, static_cast<std::uint64_t>(operand)); break;
    case OperandKind::Address:
      // What is there, not where: data or code (a changed constant in the
      // data changes its own word only).
      h = mix(h, operand < static_cast<Word>(kMemorySize) && withNotes && !isData(notes, static_cast<std::size_t>(operand)) ? 4 : 3);
      break;
    // The added 1000 keeps backward distances positive: a jump from 14 to 10 gives 996, one from
    // 10 to 14 gives 1004.
    case OperandKind::Target:
      // A service by its number; a jump by how far it goes.
      if (operand >= static_cast<Word>(kMemorySize))
        h = mix(h, static_cast<std::uint64_t>(operand));
      else
        h = mix(h, mix(5, static_cast<std::uint64_t>(operand - static_cast<Word>(a) + 1000)));
      break;
  }
  return {h, static_cast<Word>(a), false};
}

}  // namespace

std::vector<Token> tokensOf(const MemoryImage& memory, const DebugInfo& notes) {
  bool withNotes = false;
  for (std::size_t a = 0; a < kMemorySize && !withNotes; ++a) withNotes = placed(notes, a);
  std::size_t end = kMemorySize;
  // Without notes, the zeros after the last used word are taken for unused memory; zeros before it
  // stay.
  if (!withNotes)
    while (end > 0 && memory[end - 1] == 0) --end;
  std::vector<Token> tokens;
  for (std::size_t a = 0; a < end; ++a) {
    if (withNotes && !placed(notes, a)) continue;
    tokens.push_back(tokenOf(memory, notes, withNotes, a));
  }
  return tokens;
}

Fingerprint fingerprintOf(const std::string& name, const std::string& path) {
  Fingerprint f;
  f.name = name;
  f.file = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    const std::filesystem::path dir(path);
    // The source is preferred. If neither file exists, opening program.txt fails and fills in the
    // problem below.
    f.file = std::filesystem::exists(dir / "program.s", ec) ? (dir / "program.s").string() : (dir / "program.txt").string();
  }
  const program::OpenedProgram opened = program::openProgram(f.file);
  if (!opened.ok) {
    if (!opened.readError.empty())
      f.problem = "cannot read " + f.file + ": " + opened.readError;
    else if (opened.form == program::ProgramForm::Source)
      f.problem = "does not assemble";
    else
      f.problem = "does not load";
    // On failure only the name, the file and the problem are set; there are no tokens to compare.
    return f;
  }
  f.notes = opened.notes;
  f.tokens = tokensOf(opened.memory, opened.notes);
  std::string_view source = opened.source;
  while (!source.empty()) {
    const std::size_t end = source.find('\n');
    // Each line is copied, because the view points into opened, which ends with this function.
    f.sourceLines.emplace_back(source.substr(0, end));
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
  }
  return f;
}

}  // namespace decmach::tools::similar
