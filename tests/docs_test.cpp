// The user guide and the manual page quote the examples and the instruction
// set; these tests keep the quotes true to the files and to the one opcode
// table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/opcode_table.h"
#include "tests/support/examples.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

namespace fs = std::filesystem;

// The bodies of the fenced blocks of a Markdown text whose fence names `kind`.
std::vector<std::string> fencedBlocks(const std::string& text, const std::string& kind) {
  std::vector<std::string> blocks;
  // The newline right after `kind` makes the match exact: with "asm", a fence that carries further
  // words after asm is not found.
  const std::string open = "```" + kind + "\n";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    const std::size_t body = at + open.size();
    const std::size_t close = text.find("```\n", body);
    // A block whose closing fence is missing is left out, not returned cut short.
    if (close == std::string::npos) break;
    blocks.push_back(text.substr(body, close - body));
    // 4 is the length of the closing fence with its newline. The loop header does not advance `at`
    // itself, so without this step it would find the same block forever.
    at = close + 4;
  }
  return blocks;
}

// The content of every file called `name` in the example folders.
std::vector<std::string> exampleFiles(const std::string& name) {
  std::vector<std::string> files;
  // A folder without such a file is skipped, so the result can be shorter than the list of
  // folders, or empty.
  for (const fs::path& dir : exampleDirs())
    if (fs::exists(dir / name)) files.push_back(readFile((dir / name).string()));
  return files;
}

// The quote must lie whole, line ends included, inside a single file; pieces taken from two files
// do not count.
bool inSomeFile(const std::string& quote, const std::vector<std::string>& files) {
  for (const std::string& file : files)
    if (file.find(quote) != std::string::npos) return true;
  return false;
}

TEST(UserGuide, QuotesTheExampleSourcesAndTranscriptsVerbatim) {
  const std::string guide = readFile(sourceDir() + "/docs/guide.md");
  const std::vector<std::string> sources = exampleFiles("program.s");
  std::vector<std::string> outputs = exampleFiles("expected");
  // A text block may show a run's output or a program text, so both go into one pool.
  for (const std::string& text : exampleFiles("program.txt")) outputs.push_back(text);

  const std::vector<std::string> asmBlocks = fencedBlocks(guide, "asm");
  // Without this check a guide with no asm block would pass, since the loop below would have
  // nothing to compare.
  EXPECT_FALSE(asmBlocks.empty());
  for (const std::string& block : asmBlocks)
    EXPECT_TRUE(inSomeFile(block, sources)) << "no examples/*/program.s holds:\n" << block;
  const std::vector<std::string> textBlocks = fencedBlocks(guide, "text");
  EXPECT_FALSE(textBlocks.empty());
  for (const std::string& block : textBlocks)
    EXPECT_TRUE(inSomeFile(block, outputs)) << "no example transcript or program text holds:\n" << block;
}

TEST(UserGuideAndManualPage, ListEveryInstructionAndServiceWithItsNumber) {
  const std::string guide = readFile(sourceDir() + "/docs/guide.md");
  const std::string page = readFile(sourceDir() + "/man/decmach.1");
  for (const OpcodeInfo& op : kOpcodes) {
    const std::string number = std::to_string(static_cast<Word>(op.opcode));
    const std::string name(op.name);
    // The bar and blank before the number keep 3 from matching in the row of 13.
    EXPECT_NE(guide.find("| " + number + " | `" + name + "` |"), std::string::npos) << name;
    const std::string tag = number + " " + name;
    // Two man forms are accepted: the tag alone on a bold line, or a quoted bold tag followed by
    // an italic part. The newline or the blank and quote after the name stop a match on a longer
    // name.
    EXPECT_TRUE(page.find(".B " + tag + "\n") != std::string::npos ||
                page.find(".BI \"" + tag + " \"") != std::string::npos)
        << name;
  }
  for (const ServiceInfo& service : kServices) {
    const std::string number = std::to_string(static_cast<Word>(service.service));
    const std::string name(service.name);
    EXPECT_NE(guide.find("| `Call " + number + "` | `" + name + "` |"), std::string::npos) << name;
    EXPECT_NE(page.find(".B Call " + number + " \\fR(" + name + ")"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace decmach::testing
