// The language server through its framing: the life cycle, diagnostics with
// their columns, hover, definition, references, rename, completion and the
// document's symbols, on a small program with two errors.
#include <gtest/gtest.h>

#include "machine/opcode_table.h"
#include "servers/lsp/lsp_server.h"
#include "tests/support/lsp_client.h"

namespace decmach::servers {
namespace {

using testing::LspClient;
using testing::notification;

// Every test on the main document uses this URI. Tests that open a second document must replace
// the URI in the parameters that at() builds.
const char* const kUri = "file:///work/greet.s";
// The tests hard-code positions in this text, so an added line or a shifted column breaks them.
// Mnemonics start at column 8, and the operand of a four-letter mnemonic at 13. The two errors are
// the undefined label missing and the stray word extra. The é and 😀 stand before extra so that its
// column differs between encodings: 22 in UTF-16 units, 25 in UTF-8 bytes.
const char* const kSource =
    "; a test program\n"
    "start:  LoadImmediate msg\n"
    "        Call PrintString\n"
    "        Load count\n"
    "        Call PrintNumber\n"
    "        Jump missing\n"
    "        Halt\n"
    "count:  word 42\n"
    "msg:    string \"h\xC3\xA9\xF0\x9F\x98\x80\" extra ; comment\n"
    "        Jump start\n";

// Lines and characters count from 0, as the protocol has them. The nested braces become JSON
// objects because each inner pair starts with a string key.
json at(int line, int character) {
  return {{"textDocument", {{"uri", kUri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// A range within one line. The end is exclusive: missing, seven characters from column 13, is
// range(5, 13, 20).
json range(int line, int begin, int end) {
  return {{"start", {{"line", line}, {"character", begin}}}, {"end", {{"line", line}, {"character", end}}}};
}

// Keeps the order of the items, so the completion tests check the order of the offers as well as
// their content.
std::vector<std::string> labelsOf(const json& items) {
  std::vector<std::string> labels;
  for (const json& i : items) labels.push_back(i["label"]);
  return labels;
}

class LspFeatures : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so one test's edits to the document never reach
  // another. The handshake has to come before the open, because a didOpen sent earlier would not
  // be answered with diagnostics.
  void SetUp() override {
    const json capabilities = client.initialize()["capabilities"];
    ASSERT_EQ(capabilities["textDocumentSync"]["change"], 2);  // ranges
    diagnostics = client.open(kSource, kUri);
  }
  LspClient client;
  json diagnostics;
};

TEST_F(LspFeatures, DiagnosticsCoverTheTokenTheyAreAbout) {
  ASSERT_EQ(diagnostics.size(), 2u) << diagnostics.dump();
  EXPECT_EQ(diagnostics[0]["message"], "undefined label 'missing'");
  EXPECT_EQ(diagnostics[0]["range"], range(5, 13, 20));
  EXPECT_EQ(diagnostics[0]["severity"], 1);
  // In UTF-16 units, é takes one and 😀 two: the closing quote is at 20.
  EXPECT_EQ(diagnostics[1]["message"], "unexpected 'extra' after the operand");
  EXPECT_EQ(diagnostics[1]["range"], range(8, 22, 27));
}

// Opens a second document beside the fixture's own. Each range covers just the word at fault: Lod
// sits at 2 to 5 after two spaces, PrintNumbr at 7 to 17 after its Call.
TEST_F(LspFeatures, DiagnosticsCarryTheAssemblersHints) {
  const json d = client.open("  Lod 5\n  Call PrintNumbr\nloop Halt\n", "file:///hints.s");
  ASSERT_EQ(d.size(), 3u) << d.dump();
  EXPECT_EQ(d[0]["message"], "unknown mnemonic or directive 'Lod'; did you mean 'Load'?");
  EXPECT_EQ(d[0]["range"], range(0, 2, 5));
  EXPECT_EQ(d[1]["message"], "undefined label 'PrintNumbr'; did you mean 'PrintNumber'?");
  EXPECT_EQ(d[1]["range"], range(1, 7, 17));
  EXPECT_EQ(d[2]["message"], "unknown mnemonic or directive 'loop'; a label ends with a colon: 'loop:'");
}

TEST_F(LspFeatures, ColumnsInUtf8WhenTheClientAsksForThem) {
  LspClient utf8;
  // The client lists utf-16 first, yet the server picks utf-8: the order of the list does not
  // decide. A client of its own is needed because the encoding is settled during initialize, which
  // the fixture's client has already done.
  const json result = utf8.initialize({{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}});
  EXPECT_EQ(result["capabilities"]["positionEncoding"], "utf-8");
  const json d = utf8.open(kSource, kUri);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1]["range"], range(8, 25, 30));  // é is 2 bytes and 😀 4
}

// The mark is three bytes in the file but one column here, so loop starts at 1, Jump at 7 and
// nowhere at 12. The second line is not shifted: its loop starts at 13, and column 14 falls inside
// it.
TEST_F(LspFeatures, AByteOrderMarkCountsInTheFirstLinesColumns) {
  const json d = client.open("\xEF\xBB\xBFloop: Jump nowhere\n        Jump loop\n", "file:///bom.s");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["range"], range(0, 12, 19));  // the mark is one UTF-16 unit
  json params = at(1, 14);
  params["textDocument"]["uri"] = "file:///bom.s";
  EXPECT_EQ(client.call("textDocument/definition", params)["range"], range(0, 1, 5));
  // Column 7 is just after "loop: ", where a mnemonic or directive may start, so the whole list of
  // these is expected despite the mark and the label.
  params["position"] = {{"line", 0}, {"character", 7}};
  EXPECT_EQ(client.call("textDocument/completion", params).size(), kOpcodes.size() + 3);
}

TEST_F(LspFeatures, ChangesReplaceTheTextAndPublishAgain) {
  // A change without a range replaces the whole document. The extra braces around the text make
  // contentChanges an array holding one object.
  const std::vector<json> out = client.send(notification(
      "textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                 {"contentChanges", {{{"text", "missing: Halt\n        Jump missing\n"}}}}}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["method"], "textDocument/publishDiagnostics");
  // Without errors the assembler's warnings show, as warnings.
  const json warnings = out[0]["params"]["diagnostics"];
  ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
  EXPECT_EQ(warnings[0]["severity"], 2);
  // This warning covers the whole statement Jump missing, columns 8 to 20, where the
  // undefined-label error covered only the operand.
  EXPECT_EQ(warnings[0]["range"], range(1, 8, 20));
  EXPECT_EQ(client.call("textDocument/definition", at(1, 15))["range"], range(0, 0, 7));

  // Closing publishes an empty list, which clears what the editor still shows. The server then no
  // longer knows the document, so a hover on it is an error for invalid parameters, not a null
  // result.
  const std::vector<json> closed =
      client.send(notification("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}}));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["params"]["diagnostics"], json::array());
  EXPECT_EQ(client.error("textDocument/hover", at(0, 0))["code"], -32602);
}

TEST_F(LspFeatures, RangeChangesAreAppliedInOrderToo) {
  // Incremental changes: ranges in UTF-16 columns, applied one after another.
  const json edit = {{"range", range(5, 13, 20)}, {"text", "start"}};  // Jump missing -> Jump start
  // Read as byte offsets, 22 to 27 would cut from the last byte of 😀 through the closing quote
  // into extra and break the string. The columns must be converted against the text's line first.
  const json append = {{"range", range(8, 22, 27)}, {"text", ""}};     // drop 'extra' (UTF-16 columns)
  const std::vector<json> out = client.send(notification(
      "textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}}, {"contentChanges", {edit, append}}}));
  ASSERT_EQ(out.size(), 1u);
  // Only the absence of errors is required. The number of warnings is left open.
  for (const json& d : out[0]["params"]["diagnostics"]) EXPECT_EQ(d["severity"], 2) << d.dump();
  // Column 15 lies inside the new word start. Before the edit this position held missing and had
  // no definition.
  EXPECT_EQ(client.call("textDocument/definition", at(5, 15))["range"], range(1, 0, 5));
}

// Hover works although the document has errors. The faulty Jump missing still takes its word,
// address 004, so Halt is at 005, count at 006 and msg at 007. That is why the instruction
// labelled start reads LoadImmediate 7.
TEST_F(LspFeatures, HoverTellsWhatAMnemonicAServiceAndALabelAre) {
  const struct {
    int line, character;
    std::string contains;
  } cases[] = {
      {1, 8, "acc <- n"},                                // LoadImmediate, from the opcode table
      {3, 10, "acc <- memory[a]"},                       // Load
      {2, 15, "write the string that starts at address acc"},  // PrintString
      {2, 14, "Call 925"},
      {3, 15, "address 006"},                            // count, a use
      {7, 2, "value 42"},                                // count, its definition
      {9, 14, "address 000"},                            // start
      {9, 14, "`LoadImmediate 7`"},                      // the instruction it labels
      {7, 9, "**word**"},                                // a directive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contains);
    const json result = client.call("textDocument/hover", at(c.line, c.character));
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_NE(result["contents"]["value"].get<std::string>().find(c.contains), std::string::npos)
        << result["contents"]["value"];
  }
  EXPECT_EQ(client.call("textDocument/hover", at(0, 3)), nullptr);   // a comment
  EXPECT_EQ(client.call("textDocument/hover", at(7, 14)), nullptr);  // a number
  // A line past the end yields null, while a negative line, tried in the life cycle test, is
  // refused as invalid parameters.
  EXPECT_EQ(client.call("textDocument/hover", at(99, 0)), nullptr);  // past the end
}

TEST_F(LspFeatures, DefinitionAndReferencesOfALabel) {
  EXPECT_EQ(client.call("textDocument/definition", at(1, 23)),
            json({{"uri", kUri}, {"range", range(8, 0, 3)}}));  // msg
  // Asked on the definition itself, the server answers with that same place.
  EXPECT_EQ(client.call("textDocument/definition", at(7, 1))["range"], range(7, 0, 5));
  EXPECT_EQ(client.call("textDocument/definition", at(5, 15)), nullptr);  // undefined
  EXPECT_EQ(client.call("textDocument/definition", at(2, 9)), nullptr);   // a mnemonic

  json params = at(0 + 9, 13);
  params["context"] = {{"includeDeclaration", true}};
  const json refs = client.call("textDocument/references", params);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0]["range"], range(1, 0, 5));
  EXPECT_EQ(refs[1]["range"], range(9, 13, 18));
  params["context"]["includeDeclaration"] = false;
  EXPECT_EQ(client.call("textDocument/references", params).size(), 1u);
  const json highlights = client.call("textDocument/documentHighlight", at(1, 2));
  ASSERT_EQ(highlights.size(), 2u);
  // In the protocol kind 3 marks a write and 2 a read, so the definition counts as the write and
  // the operand as a read.
  EXPECT_EQ(highlights[0], json({{"range", range(1, 0, 5)}, {"kind", 3}}));
  EXPECT_EQ(highlights[1]["kind"], 2);
  EXPECT_TRUE(client.call("textDocument/documentHighlight", at(2, 9)).empty());
}

TEST_F(LspFeatures, RenameChangesTheDefinitionAndEveryUse) {
  EXPECT_EQ(client.call("textDocument/prepareRename", at(3, 14)), range(3, 13, 18));
  // Null tells the editor that a mnemonic cannot be renamed.
  EXPECT_EQ(client.call("textDocument/prepareRename", at(3, 9)), nullptr);
  json params = at(3, 14);
  params["newName"] = "total";
  const json edits = client.call("textDocument/rename", params)["changes"][kUri];
  ASSERT_EQ(edits.size(), 2u);
  // The definition comes first although it stands below its use, so the edits are not in document
  // order.
  EXPECT_EQ(edits[0], json({{"range", range(7, 0, 5)}, {"newText", "total"}}));
  EXPECT_EQ(edits[1], json({{"range", range(3, 13, 18)}, {"newText", "total"}}));

  // Each name fails for its own reason: a leading digit, a label already taken, a service's name
  // in another case, a minus sign that operands read as subtraction, and nothing at all.
  for (const char* bad : {"2x", "msg", "printnumber", "a-b", ""}) {
    SCOPED_TRACE(bad);
    params["newName"] = bad;
    EXPECT_EQ(client.error("textDocument/rename", params)["code"], -32602);
  }
  // Here the new name is fine but the position holds a mnemonic, so the code is that of a failed
  // request instead of invalid parameters.
  params = at(2, 9);
  params["newName"] = "x";
  EXPECT_EQ(client.error("textDocument/rename", params)["code"], -32803);
}

TEST_F(LspFeatures, CompletionOffersWhatFitsWhereTheCursorIs) {
  // The cursor stands after the H of Halt, yet the full list comes back: what is already typed
  // does not narrow it. Opcodes come first, then three more entries ending with string.
  const std::vector<std::string> head = labelsOf(client.call("textDocument/completion", at(6, 9)));
  EXPECT_EQ(head.size(), kOpcodes.size() + 3);
  EXPECT_EQ(head.front(), "Halt");
  EXPECT_EQ(head.back(), "string");

  // After Call the services come before the labels, and labels follow source order. The undefined
  // missing is not offered. Other operands, as of Load and word below, get the labels alone.
  EXPECT_EQ(labelsOf(client.call("textDocument/completion", at(2, 13))),
            (std::vector<std::string>{"PrintNumber", "PrintString", "ReadNumber", "ReadString", "start", "count",
                                      "msg"}));
  EXPECT_EQ(labelsOf(client.call("textDocument/completion", at(3, 15))),
            (std::vector<std::string>{"start", "count", "msg"}));
  EXPECT_EQ(labelsOf(client.call("textDocument/completion", at(7, 14))),
            (std::vector<std::string>{"start", "count", "msg"}));
  EXPECT_TRUE(client.call("textDocument/completion", at(0, 5)).empty());   // a comment
  client.open("        Halt \nx: Call  ", "file:///other.s");
  json other = at(0, 13);
  other["textDocument"]["uri"] = "file:///other.s";
  EXPECT_TRUE(client.call("textDocument/completion", other).empty());  // Halt takes no operand
  // Column 9 is the end of the line, after two spaces: an operand not yet begun gets the same
  // offers, here the services and the one label x.
  other["position"] = {{"line", 1}, {"character", 9}};
  EXPECT_EQ(client.call("textDocument/completion", other).size(), kServices.size() + 1);
  EXPECT_TRUE(client.call("textDocument/completion", at(8, 17)).empty());  // a string
}

TEST_F(LspFeatures, LabelsInsideOperandSumsAreUsesToo) {
  client.send(notification("textDocument/didChange",
                           {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                            {"contentChanges", {{{"text", "        Load t+1\n        Halt\nt: word 5\n   word t-1\n"}}}}}));
  // Columns 13, 14 and 15 hold t, the plus sign and 1, so the label has to be found as a part of
  // the operand, not as the whole of it.
  EXPECT_EQ(client.call("textDocument/definition", at(0, 13))["range"], range(2, 0, 1));
  json params = at(2, 0);
  params["newName"] = "table";
  const json edits = client.call("textDocument/rename", params)["changes"][kUri];
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(edits[2]["range"], range(3, 8, 9));
  const std::vector<std::string> afterSign = labelsOf(client.call("textDocument/completion", at(0, 15)));
  EXPECT_EQ(afterSign, std::vector<std::string>{"t"});
}

TEST_F(LspFeatures, DocumentSymbolsAreTheLabels) {
  const json symbols = client.call("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}});
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0]["name"], "start");
  // Kind 12 is the protocol's function and 13 its variable: start labels an instruction, count a
  // data word.
  EXPECT_EQ(symbols[0]["kind"], 12);
  EXPECT_EQ(symbols[1]["name"], "count");
  EXPECT_EQ(symbols[1]["kind"], 13);
  EXPECT_EQ(symbols[2]["selectionRange"], range(8, 0, 3));
}

TEST(LspLifeCycle, RequestsOutOfTurnGetTheirErrorsAndExitSaysWhetherShutdownCameFirst) {
  LspClient client;
  EXPECT_EQ(client.error("textDocument/hover", at(0, 0))["code"], -32002);
  // A notification has no reply, so even a malformed one, before or after initialize, must produce
  // no message.
  EXPECT_TRUE(client.send(notification("textDocument/didOpen", {{"bad", 1}})).empty());
  client.initialize();
  EXPECT_EQ(client.error("initialize", {{"capabilities", json::object()}})["code"], -32600);
  EXPECT_EQ(client.error("textDocument/unknown", json::object())["code"], -32601);
  EXPECT_EQ(client.error("textDocument/hover", {{"textDocument", 5}})["code"], -32602);
  EXPECT_EQ(client.error("textDocument/hover", at(-1, 0))["code"], -32602);
  EXPECT_TRUE(client.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", 3}}}})).empty());
  EXPECT_EQ(client.call("shutdown", nullptr), nullptr);
  // After shutdown further requests are refused, but the server is not done until exit arrives.
  EXPECT_EQ(client.error("textDocument/hover", at(0, 0))["code"], -32600);
  EXPECT_FALSE(client.server().done());
  client.send(notification("exit"));
  EXPECT_TRUE(client.server().done());
  EXPECT_EQ(client.server().exitStatus(), 0);

  // Exit without a shutdown before it still ends the server, with status 1 in place of 0.
  LspClient abrupt;
  abrupt.initialize();
  abrupt.send(notification("exit"));
  EXPECT_TRUE(abrupt.server().done());
  EXPECT_EQ(abrupt.server().exitStatus(), 1);
}

}  // namespace
}  // namespace decmach::servers
