// The example programs and the tools: each program.s assembles to the committed
// program.txt byte for byte, and each program text survives list -> asm.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/lister.h"
#include "session/session.h"
#include "tests/support/examples.h"
#include "tests/support/process.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::readFile;

using decmach::testing::exampleDirs;

// Checks the example programs against the assembler and the lister inside the test process,
// without running them. One direction assembles each source and compares the formatted result with
// the committed text; the other loads that text through a Session, lists its memory and assembles
// the listing again. Failed assertions carry the diagnostics, and the trace names the example's
// folder.
TEST(ToolsExamples, SourcesAssembleToTheCommittedProgramTexts) {
  const std::vector<fs::path> dirs = exampleDirs();
  // With no folders found the loop below would pass without checking anything.
  ASSERT_FALSE(dirs.empty());
  for (const fs::path& dir : dirs) {
    SCOPED_TRACE(dir.string());
    ASSERT_TRUE(fs::exists(dir / "program.s")) << "every example has its assembler source";
    const Assembly a = assemble(readFile((dir / "program.s").string()));
    ASSERT_TRUE(a.ok()) << formatDiagnostics(a.errors, (dir / "program.s").string());
    // The notes name their source file, so the bare name program.s must be given here; the full
    // path would change the bytes.
    EXPECT_EQ(formatProgramText(a.memory, debugInfoOf(a, "program.s")), readFile((dir / "program.txt").string()));
  }
}

TEST(ToolsExamples, ProgramTextsRoundTripThroughTheListing) {
  for (const fs::path& dir : exampleDirs()) {
    SCOPED_TRACE(dir.string());
    // The session serves only as the loader, so its input is empty.
    Session session(SessionInput::bytes(""), SessionOutput::memory());
    ASSERT_EQ(session.loadFile((dir / "program.txt").string()), LoadResult::Loaded);
    const MachineState& state = session.machine();
    const Assembly again = assemble(listProgram(state.memory, "example"));
    ASSERT_TRUE(again.ok()) << formatDiagnostics(again.errors, "listing");
    EXPECT_EQ(again.memory, state.memory);
    // With the notes: every label shows, the memory is the same, and so are
    // the labels' addresses.
    const DebugInfo notes = readNotesOfFile((dir / "program.txt").string());
    // Without notes in the file the second half would only repeat the first.
    ASSERT_TRUE(notes.hasLines());
    const std::string listing = listProgram(state.memory, "example", notes);
    const Assembly labelled = assemble(listing);
    ASSERT_TRUE(labelled.ok()) << formatDiagnostics(labelled.errors, "listing") << listing;
    EXPECT_EQ(labelled.memory, state.memory) << listing;
    // Only the symbols are compared: the line notes must differ, as the listing numbers its own
    // lines.
    EXPECT_EQ(formatNotes(DebugInfo{debugInfoOf(labelled, "").symbols, {}, {}}),
              formatNotes(DebugInfo{notes.symbols, {}, {}}));
    EXPECT_TRUE(labelled.warnings.empty()) << formatDiagnostics(labelled.warnings, "listing");
  }
}

}  // namespace
}  // namespace decmach::tools
