// The language server's reading aids and fixes through the protocol:
// semantic tokens decoded back into kinds, inlay hints, code lenses, quick
// fixes applied until the source assembles, folding and selection ranges,
// workspace symbols, signature help and the cap on diagnostics.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <unistd.h>

#include "assembler/assembler.h"
#include "tests/support/lsp_client.h"

namespace decmach::servers {
namespace {

using testing::LspClient;
using testing::notification;

// The document most tests work on unless they name another. The server knows it only by this URI,
// so opening a text under it again replaces the earlier one. doc(), applied()'s callers and
// fixAll() all count on the same key.
const char* const kUri = "file:///work/greet.s";
const char* const kGreet =
    "; greets\n"
    "start:  LoadImmediate msg\n"
    "        Call PrintString\n"
    "        Load 'A'\n"
    "        Jump start ; again\n"
    "msg:    string \"hi\"\n"
    "        org 50\n";

// The part that the requests about one document share. Callers add their own "range", "position",
// "positions" or "context" to the returned object.
json doc(const std::string& uri = kUri) { return {{"textDocument", {{"uri", uri}}}}; }

json lineRange(int first, int last) {
  return {{"start", {{"line", first}, {"character", 0}}}, {"end", {{"line", last}, {"character", 0}}}};
}

// Cuts at '\n' only, so a '\r' stays at the end of its line, and the piece after the last '\n' is
// kept even when empty: "a\n" gives "a" and "". Joining the pieces with '\n' therefore gives back
// the exact text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// The edits of one document applied to its (ASCII) text, last first.
std::string applied(const std::string& text, json edits) {
  std::vector<std::string> lines = linesOf(text);
  // All positions refer to the text before any edit. Working from the end backwards keeps the
  // columns of the edits still to come valid when a replacement is longer or shorter than what it
  // replaces.
  std::sort(edits.begin(), edits.end(), [](const json& a, const json& b) {
    return std::pair(a["range"]["start"]["line"].get<int>(), a["range"]["start"]["character"].get<int>()) >
           std::pair(b["range"]["start"]["line"].get<int>(), b["range"]["start"]["character"].get<int>());
  });
  for (const json& e : edits) {
    // Only the start line is looked up below, so an edit across several lines could not be
    // applied; this check reports one.
    EXPECT_EQ(e["range"]["start"]["line"], e["range"]["end"]["line"]) << e.dump();
    std::string& line = lines.at(e["range"]["start"]["line"].get<std::size_t>());
    const auto begin = e["range"]["start"]["character"].get<std::size_t>();
    const auto end = e["range"]["end"]["character"].get<std::size_t>();
    // An empty range inserts. The new text may hold a line end: it stays inside this one element,
    // so the indexes of the other lines do not move.
    line.replace(begin, end - begin, e["newText"].get<std::string>());
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Starts a server for each test and opens kGreet in it. The capabilities are kept because the
// numbers in semantic tokens mean something only through the legend announced there. Tests may
// open more documents beside kGreet.
class LspReading : public ::testing::Test {
 protected:
  void SetUp() override {
    capabilities = client.initialize()["capabilities"];
    client.open(kGreet, kUri);
  }
  LspClient client;
  json capabilities;
};

TEST_F(LspReading, SemanticTokensDecodeIntoTheKindsOfTheSource) {
  const json legend = capabilities["semanticTokensProvider"]["legend"];
  ASSERT_TRUE(capabilities["semanticTokensProvider"]["range"].get<bool>());
  const std::vector<std::string> lines = linesOf(kGreet);
  // Each token as "line text kind modifiers", from the relative encoding.
  auto decode = [&](const json& data) {
    std::vector<std::string> out;
    std::size_t line = 0, start = 0;
    // Five numbers make a token: lines down from the previous token, start column, length, index
    // of the kind and a bit set of modifiers.
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
      const auto dl = data[i].get<std::size_t>();
      start = dl == 0 ? start + data[i + 1].get<std::size_t>() : data[i + 1].get<std::size_t>();
      line += dl;
      std::string token = std::to_string(line) + " " + lines[line].substr(start, data[i + 2].get<std::size_t>()) +
                          " " + legend["tokenTypes"][data[i + 3].get<std::size_t>()].get<std::string>();
      // Bit n stands for the n-th modifier of the legend, so a token can carry several names,
      // added in the legend's order.
      for (std::size_t bit = 0; bit < legend["tokenModifiers"].size(); ++bit)
        if (data[i + 4].get<unsigned>() & (1u << bit)) token += " " + legend["tokenModifiers"][bit].get<std::string>();
      out.push_back(token);
    }
    return out;
  };
  EXPECT_EQ(decode(client.call("textDocument/semanticTokens/full", doc())["data"]),
            (std::vector<std::string>{
                "0 ; greets comment", "1 start variable declaration", "1 LoadImmediate keyword", "1 msg variable",
                "2 Call keyword", "2 PrintString function defaultLibrary", "3 Load keyword", "3 'A' character",
                "4 Jump keyword", "4 start variable", "4 ; again comment", "5 msg variable declaration",
                "5 string macro", "5 \"hi\" string", "6 org macro", "6 50 number"}));
  json params = doc();
  params["range"] = lineRange(3, 4);
  EXPECT_EQ(decode(client.call("textDocument/semanticTokens/range", params)["data"]),
            (std::vector<std::string>{"3 Load keyword", "3 'A' character", "4 Jump keyword", "4 start variable",
                                      "4 ; again comment"}));
}

TEST_F(LspReading, InlayHintsGiveEachStatementsAddress) {
  json params = doc();
  // The last line lies far beyond the document's end, which simply asks for everything.
  params["range"] = lineRange(0, 99);
  std::vector<std::pair<int, std::string>> hints;
  for (const json& h : client.call("textDocument/inlayHint", params))
    hints.emplace_back(h["position"]["line"].get<int>(), h["label"].get<std::string>());
  // The string's three words; org places none.
  EXPECT_EQ(hints, (std::vector<std::pair<int, std::string>>{
                       {1, "000"}, {2, "001"}, {3, "002"}, {4, "003"}, {5, "004-006"}}));
  params["range"] = lineRange(2, 3);
  EXPECT_EQ(client.call("textDocument/inlayHint", params).size(), 2u);
}

TEST(LspExecutionCounts, ShownAfterTheLinesOnlyWhenAskedFor) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("lsp-counts-" + std::to_string(::getpid()));
  fs::create_directories(dir / ".decmach");
  std::ofstream(dir / ".decmach" / "profile.json")
      << R"({"steps": 9, "lines": [{"file": "greet.s", "line": 3, "address": 1, "count": 4},)"
      << R"( {"file": "sub/greet.s", "line": 2, "address": 0, "count": 5},)"
      << R"( {"file": "other.s", "line": 4, "address": 2, "count": 7}]})";
  const std::string uri = "file://" + (dir / "greet.s").string();
  json params = doc(uri);
  params["range"] = lineRange(0, 99);
  for (const bool asked : {false, true}) {
    LspClient client;
    // Each pass has its own server, because the options and the client's abilities are told at
    // initialization. The report's path is given relative to the root.
    client.call("initialize", {{"capabilities", {{"workspace", {{"inlayHint", {{"refreshSupport", asked}}}}}}},
                               {"rootUri", "file://" + dir.string()},
                               {"initializationOptions",
                                {{"executionCounts", asked}, {"profileReport", ".decmach/profile.json"}}}});
    client.open(kGreet, uri);
    std::vector<std::string> counts;
    // A count ends with a multiplication sign, which tells it from the address hints in the same
    // answer.
    for (const json& h : client.call("textDocument/inlayHint", params))
      if (h["label"].get<std::string>().ends_with("\u00d7")) counts.push_back(h["position"].dump() + " " + h["label"].get<std::string>());
    if (asked) {
      // Column 24 is the end of "        Call PrintString": 8 blanks, 4 letters, a blank and 11
      // letters.
      EXPECT_EQ(counts, std::vector<std::string>{std::string(R"({"character":24,"line":2} 4)") + "\u00d7"});
      // A new report: the client is asked to fetch the hints again (it said it can).
      const std::vector<json> refresh = client.send(notification("workspace/didChangeWatchedFiles", {{"changes", json::array()}}));
      ASSERT_EQ(refresh.size(), 1u);
      EXPECT_EQ(refresh[0]["method"], "workspace/inlayHint/refresh");
      // The refresh is a request from the server to the client, not a notification, so it must
      // carry an id.
      EXPECT_TRUE(refresh[0].contains("id"));
      // Turned off again by the settings.
      client.send(notification("workspace/didChangeConfiguration",
                               {{"settings", {{"decmach", {{"inlayHints", {{"executionCounts", false}}}}}}}}));
      EXPECT_EQ(client.call("textDocument/inlayHint", params).size(), 5u);
    } else {
      EXPECT_TRUE(counts.empty());
      EXPECT_TRUE(client.send(notification("workspace/didChangeWatchedFiles", {{"changes", json::array()}})).empty());
    }
  }
  fs::remove_all(dir);
}

TEST_F(LspReading, CodeLensesCountUsesAndOfferRunAndDebug) {
  std::vector<std::string> lenses;
  for (const json& l : client.call("textDocument/codeLens", doc()))
    lenses.push_back(std::to_string(l["range"]["start"]["line"].get<int>()) + " " +
                     l["command"]["title"].get<std::string>() + " " + l["command"]["command"].get<std::string>());
  EXPECT_EQ(lenses, (std::vector<std::string>{"1 Run decmach.run", "1 Debug decmach.debug",
                                              "1 1 use decmach.showReferences",
                                              "5 1 use decmach.showReferences"}));
  const json start = client.call("textDocument/codeLens", doc())[2]["command"]["arguments"];
  EXPECT_EQ(start[0], kUri);
  ASSERT_EQ(start[2].size(), 1u);
  EXPECT_EQ(start[2][0]["range"]["start"]["line"], 4);
}

TEST_F(LspReading, FoldingRangesCoverLabelStretchesAndCommentBlocks) {
  client.open("; one\n; two\nfirst: Halt\n        Halt\n\nsecond: word 1\n  ; alone\n        word 2\n",
              "file:///fold.s");
  std::vector<std::string> ranges;
  // The order of the answer is checked as well: the label stretches come first, the comment block
  // after them although it stands higher in the file.
  for (const json& r : client.call("textDocument/foldingRange", doc("file:///fold.s")))
    ranges.push_back(std::to_string(r["startLine"].get<int>()) + "-" + std::to_string(r["endLine"].get<int>()) +
                     " " + r["kind"].get<std::string>());
  // first's stretch stops before the blank line; a lone comment line does not fold.
  EXPECT_EQ(ranges, (std::vector<std::string>{"2-3 region", "5-7 region", "0-1 comment"}));
}

TEST_F(LspReading, SelectionRangesGrowFromTheTokenToTheDocument) {
  json params = doc();
  params["positions"] = {{{"line", 4}, {"character", 14}}};  // in "start" of Jump start
  json node = client.call("textDocument/selectionRange", params)[0];
  std::vector<std::string> chain;
  // Each range holds its larger neighbour as "parent". The outermost has none, so value() gives
  // null and the loop ends.
  while (node.is_object()) {
    const json& r = node["range"];
    chain.push_back(r["start"]["line"].dump() + ":" + r["start"]["character"].dump() + "-" + r["end"]["line"].dump() +
                    ":" + r["end"]["character"].dump());
    // r refers into node, so it must not be used after this assignment.
    node = node.value("parent", json());
  }
  // From the inside out: the operand, the statement, the statement with its comment, the stretch
  // of the label "start", the whole document.
  EXPECT_EQ(chain, (std::vector<std::string>{"4:13-4:18", "4:8-4:18", "4:8-4:26", "1:0-4:26", "0:0-7:0"}));
}

TEST_F(LspReading, WorkspaceSymbolsSearchEveryOpenDocument) {
  client.open("stack: word 0\nstart2: Halt\n", "file:///other.s");
  std::vector<std::string> found;
  for (const json& s : client.call("workspace/symbol", {{"query", "sta"}}))
    found.push_back(s["name"].get<std::string>() + " " + s["containerName"].get<std::string>());
  // Sorted so that the check does not depend on the order in which the server goes through its
  // documents.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"stack other.s", "start greet.s", "start2 other.s"}));
  EXPECT_EQ(client.call("workspace/symbol", {{"query", "MG"}}).size(), 1u);  // msg: in order, any case
  // An empty query matches everything: start and msg from kGreet, stack and start2 from the second
  // document.
  EXPECT_EQ(client.call("workspace/symbol", {{"query", ""}}).size(), 4u);
}

TEST_F(LspReading, SignatureHelpTellsWhatTheOperandMayBe) {
  client.open("  Load \n  Call x\n  LoadImmediate 5 ; n\n  word 1\n  Bogus 4\n", "file:///sig.s");
  const struct {
    int line, character;
    std::string label, says;
  } cases[] = {
      {0, 7, "Load a", "an address 0..899"},
      {1, 7, "Call a", "PrintNumber"},
      {2, 16, "LoadImmediate n", "0..999"},
      {3, 7, "word V", "a label's address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json params = doc("file:///sig.s");
    params["position"] = {{"line", c.line}, {"character", c.character}};
    const json help = client.call("textDocument/signatureHelp", params);
    ASSERT_TRUE(help.is_object()) << help.dump();
    EXPECT_EQ(help["signatures"][0]["label"], c.label);
    EXPECT_NE(help["signatures"][0]["parameters"][0]["documentation"].get<std::string>().find(c.says),
              std::string::npos);
  }
  for (const auto& [line, character] : {std::pair{0, 3}, {2, 20}, {4, 8}}) {  // the head, a comment, no mnemonic
    json params = doc("file:///sig.s");
    params["position"] = {{"line", line}, {"character", character}};
    // No help is a null result, not an object with an empty list.
    EXPECT_EQ(client.call("textDocument/signatureHelp", params), nullptr) << line;
  }
}

// The quick fixes for every diagnostic, the preferred one applied each time,
// until none is left.
class LspFixes : public ::testing::Test {
 protected:
  void SetUp() override { client.initialize(); }
  // Asks as an editor does with the cursor on a problem: the range is the diagnostic's own, and
  // the diagnostic goes along as context.
  json actionsFor(const json& diagnostic) {
    json params = doc();
    params["range"] = diagnostic["range"];
    params["context"] = {{"diagnostics", {diagnostic}}};
    return client.call("textDocument/codeAction", params);
  }
  std::vector<std::string> titles(const json& actions) {
    std::vector<std::string> out;
    for (const json& a : actions) out.push_back(a["title"]);
    return out;
  }
  // Applies the preferred fix of the first diagnostic, again and again.
  std::string fixAll(std::string text) {
    // Every round opens the changed text anew, since a fix can move what follows it and the old
    // diagnostics would then point to wrong places. Warnings count too: the loop ends only when
    // nothing at all is reported.
    for (json diagnostics = client.open(text, kUri); !diagnostics.empty(); diagnostics = client.open(text, kUri)) {
      const json actions = actionsFor(diagnostics[0]);
      const auto preferred = std::find_if(actions.begin(), actions.end(),
                                          [](const json& a) { return a.value("isPreferred", false); });
      if (preferred == actions.end()) {
        // A fatal assertion needs a function returning void; this one records the failure and
        // leaves the loop, so that the caller can still compare the text reached.
        ADD_FAILURE() << "no fix for " << diagnostics[0].dump() << " in\n" << text;
        break;
      }
      EXPECT_EQ((*preferred)["diagnostics"][0]["message"], diagnostics[0]["message"]);
      text = applied(text, (*preferred)["edit"]["changes"][kUri]);
    }
    return text;
  }
  LspClient client;
};

TEST_F(LspFixes, PreferredFixesTurnASourceWithSlipsIntoOneThatAssembles) {
  // Each slip needs another kind of fix. The colon is only inserted, so the four blanks after
  // "loop" stay and Add moves one column to the right.
  const std::string fixed = fixAll(
      "start:  lod count\n"      // did you mean Load (any case)
      "loop    Add count\n"      // the colon
      "        Call PrintNumbr\n"  // a service
      "        JumpIfZero strat\n"  // a label
      "        Jump loop\n"
      "count:  word 3\n");
  EXPECT_EQ(fixed,
            "start:  Load count\n"
            "loop:    Add count\n"
            "        Call PrintNumber\n"
            "        JumpIfZero start\n"
            "        Jump loop\n"
            "count:  word 3\n");
  EXPECT_TRUE(tools::assemble(fixed).ok());
}

TEST_F(LspFixes, AHaltWhereExecutionRunsIntoDataWithTheFilesLineEnds) {
  for (const std::string end : {"\n", "\r\n"}) {
    // Without a Halt, execution would go on from the Call into the word at n. Since the texts are
    // compared byte by byte, a bare '\n' inserted into the "\r\n" source would show.
    const std::string fixed = fixAll("x:  Load n" + end + "    Call PrintNumber" + end + "n:  word 5" + end);
    EXPECT_EQ(fixed, "x:  Load n" + end + "    Call PrintNumber" + end + "    Halt" + end + "n:  word 5" + end);
    const tools::Assembly assembly = tools::assemble(fixed);
    EXPECT_TRUE(assembly.ok() && assembly.warnings.empty());
  }
}

TEST_F(LspFixes, AnUndefinedLabelCanBeRenamedEverywhereToADefinedOne) {
  const std::string text = "        Jump zzz\n        Load zzz\nloop:   Jump loop\ncount:  word 1\n";
  const json diagnostics = client.open(text, kUri);
  // One diagnostic for each use of zzz; the actions are asked for the first alone.
  ASSERT_EQ(diagnostics.size(), 2u);
  const json actions = actionsFor(diagnostics[0]);
  // Nothing is near "zzz": no change of the one use, but the renames.
  EXPECT_EQ(titles(actions), (std::vector<std::string>{"Rename every 'zzz' to 'loop'", "Rename every 'zzz' to 'count'"}));
  // The second action, the rename to "count", must change both lines although only the first one's
  // diagnostic was sent.
  const std::string renamed = applied(text, actions[1]["edit"]["changes"][kUri]);
  EXPECT_EQ(renamed, "        Jump count\n        Load count\nloop:   Jump loop\ncount:  word 1\n");
  EXPECT_TRUE(tools::assemble(renamed).ok());
  // Far from everything, a statement head gets no fix.
  EXPECT_TRUE(actionsFor(client.open("        Qqqqqqq 5\n", kUri)[0]).empty());
}

TEST_F(LspFixes, ARangeOverAFileFullOfSlipsGetsTheFixesOfTheFirstHundred) {
  std::string text = "here: Halt\n";
  for (int i = 0; i < 300; ++i) text += "        Jump her\n";
  client.open(text, kUri);
  json params = doc();
  params["range"] = lineRange(0, 301);
  // No diagnostics are sent along, so the server has to find the problems in the range by itself.
  params["context"] = {{"diagnostics", json::array()}};
  const json actions = client.call("textDocument/codeAction", params);
  ASSERT_EQ(actions.size(), 100u);
  EXPECT_EQ(actions[0]["title"], "Change to 'here'");
  // Renaming every use covers all 300 of them, not only those of the first fixes.
  EXPECT_EQ(actions[1]["edit"]["changes"][kUri].size(), 300u);
}

TEST(LspDiagnosticsCap, AFileFullOfErrorsPublishesTheFirstThousandAndACount) {
  LspClient client;
  client.initialize();
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "        org 1000\n";
  const json diagnostics = client.open(text, kUri);
  ASSERT_EQ(diagnostics.size(), 1001u);
  EXPECT_EQ(diagnostics[999]["range"]["start"]["line"], 999);
  EXPECT_EQ(diagnostics[1000]["range"]["start"]["line"], 1000);
  EXPECT_EQ(diagnostics[1000]["severity"], 1);
  EXPECT_NE(diagnostics[1000]["message"].get<std::string>().find("500 more problems"), std::string::npos);
  // Incremental changes that delete lines: one over the cap, then exactly at it.
  auto deleteLines = [&](int count) {
    const json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", count}, {"character", 0}}}};
    const std::vector<json> out =
        client.send(notification("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                                             {"contentChanges", {{{"range", range}, {"text", ""}}}}}));
    // Anything but exactly one message gives null, whose size is 0, so the size checks below fail
    // instead of reading a wrong message.
    return out.size() == 1 ? out[0]["params"]["diagnostics"] : json();
  };
  // 1500 - 499 = 1001 errors, so a single one is left over. The blank after "problem" in the
  // search rules out the plural.
  const json oneMore = deleteLines(499);
  ASSERT_EQ(oneMore.size(), 1001u);
  EXPECT_NE(oneMore[1000]["message"].get<std::string>().find("1 more problem "), std::string::npos);
  // The document keeps the earlier deletion, so this leaves exactly 1000 errors: all are published
  // and no counting entry is added.
  EXPECT_EQ(deleteLines(1).size(), 1000u);
}

}  // namespace
}  // namespace decmach::servers
