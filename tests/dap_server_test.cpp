// The debug adapter through its framing: launching a source or a program
// text, breakpoints (moved to the next line with code, conditional, on no
// code), stepping in, over and out, step back and reverse continue, the
// frames of the subroutine calls, variables, expressions, the program's
// output and its input, pause, faults, and requests that fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "assembler/assembler.h"
#include "servers/dap/dap_server.h"
#include "tests/support/process.h"
#include "tests/support/protocol_client.h"

namespace decmach::servers {
namespace {

using testing::frameOf;
using testing::messagesIn;
using testing::TempDir;

// Lines:            1
const char* const kProgram =
    "; counts down from 3, printing each number\n"
    "start:  LoadImmediate 3\n"     // 2
    "        Store n\n"             // 3
    "loop:   Load n\n"              // 4
    "        Call show\n"           // 5
    "        Load n\n"              // 6
    "        Subtract one\n"        // 7
    "        Store n\n"             // 8
    "        JumpIfPositive loop\n" // 9
    "        Halt\n"                // 10
    "\n"                            // 11
    "show:   Push\n"                // 12
    "        Call PrintNumber\n"    // 13
    "        LoadImmediate 10\n"    // 14
    "        WriteChar\n"           // 15
    "        Pop\n"                 // 16
    "        Return\n"              // 17
    "n:      word 0\n"              // 18
    "one:    word 1\n";             // 19

// Drives a DapServer in the same thread: request() frames a message, feed() hands it over,
// settle() lets the adapter work, and collect() sorts what it wrote into events and responses.
// Responses are fetched by their request number, while events pile up until takeEvents() or
// takeOutput() empties them.
class DapClient {
 public:
  // Sends a request and lets the adapter work until it waits; the response.
  json request(const std::string& command, json arguments = json::object(), bool run = true) {
    // The number is kept in a local because it goes into the message and is then the key that
    // finds the answer, whatever other messages arrive in between.
    const int seq = ++seq_;
    feed(frameOf({{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}}));
    // With run false the adapter gets the request but no work() call, so a test can ask something
    // in the middle of a run or leave an endless program unfinished.
    if (run) settle();
    return takeResponse(seq);
  }
  // For requests that must succeed: a refusal fails the test with the command and the whole
  // response in its message. Yields only the body, or an empty object when the response carries
  // none.
  json ok(const std::string& command, json arguments = json::object()) {
    json response = request(command, std::move(arguments));
    EXPECT_EQ(response.value("success", false), true) << command << ": " << response.dump();
    return response.value("body", json::object());
  }
  // Takes raw bytes, not messages, so a test can also send broken framing. One call may complete
  // no frame, one or several; the loop hands over each one the decoder has ready.
  void feed(const std::string& bytes) {
    decoder_.feed(bytes);
    while (auto frame = decoder_.next()) server_.onFrame(*frame);
    collect();
  }
  void settle() {
    // The cap on slices keeps a program that never ends from hanging the test; the adapter is then
    // still busy when this returns.
    for (int slices = 0; server_.busy() && slices < 10'000; ++slices) server_.work();
    collect();
  }
  // The events since the last call, and what they printed.
  std::vector<json> takeEvents() {
    // The swap leaves events_ empty, so the same event is not seen by two calls.
    std::vector<json> e;
    e.swap(events_);
    return e;
  }
  // Joins the output of one category and throws away the other events with it, stops and other
  // categories included. Look at stopped() before calling this.
  std::string takeOutput(const std::string& category = "stdout") {
    std::string text;
    for (const json& e : takeEvents())
      if (e["event"] == "output" && e["body"]["category"] == category) text += e["body"]["output"].get<std::string>();
    return text;
  }
  // The one stopped event since the last call.
  json stopped() {
    // Reads events_ without emptying it, so it can be asked twice about the same stop. A test that
    // expects another stop has to call takeEvents() or takeOutput() first, or both stops are found
    // and the check below fails. Null when nothing stopped.
    json found;
    for (const json& e : events_)
      if (e["event"] == "stopped") {
        EXPECT_TRUE(found.is_null()) << "two stops: " << found.dump() << " and " << e.dump();
        found = e["body"];
      }
    return found;
  }
  // The line of the innermost frame. It sends a real stackTrace request, so the adapter also gets
  // to work on whatever is pending.
  int topLine() { return ok("stackTrace", {{"threadId", 1}})["stackFrames"][0]["line"]; }
  DapServer& server() { return server_; }

 private:
  void collect() {
    for (json& m : messagesIn(out_.text)) {
      // lastSeq_ lives as long as the client, so a number skipped or used twice is noticed across
      // calls and not just within one batch of output.
      EXPECT_EQ(m["seq"], ++lastSeq_) << "messages are numbered in the order they are sent";
      (m["type"] == "event" ? events_ : responses_).push_back(std::move(m));
    }
    // Without this the next call would parse the same messages again and the numbering check would
    // fail.
    out_.text.clear();
  }
  // Removes and returns the response to one request, or null if none has come. Responses to other
  // requests stay in the list.
  json takeResponse(int seq) {
    for (auto it = responses_.begin(); it != responses_.end(); ++it)
      if ((*it)["request_seq"] == seq) {
        json r = *it;
        responses_.erase(it);
        return r;
      }
    return nullptr;
  }

  // Has to be declared before server_, which is constructed from it: members are initialised in
  // the order of their declaration.
  StringWriter out_;
  DapServer server_{out_};
  FrameDecoder decoder_;
  int seq_ = 0;
  int lastSeq_ = 0;
  std::vector<json> events_;
  std::vector<json> responses_;
};

// The condition key is left out altogether when there is none, so a plain breakpoint is sent
// without a condition and not with an empty one.
json bp(int line, const std::string& condition = "") {
  json b = {{"line", line}};
  if (!condition.empty()) b["condition"] = condition;
  return b;
}

// Each test gets its own directory with count.s in it and a client that has been through
// initialize but has launched nothing. The tests launch for themselves, since they differ in the
// program and in whether it stops on entry.
class DapSession : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir.write("count.s", kProgram);
    const json caps = client.ok("initialize", {{"adapterID", "decmach"}, {"linesStartAt1", true}});
    ASSERT_EQ(caps["supportsStepBack"], true);
  }
  // The list replaces the breakpoints set in the source before, so an empty list clears them. It
  // goes to whatever path `source` holds at the time of the call; a test that uses another program
  // assigns `source` first.
  json breakpoints(std::vector<json> list) {
    return client.ok("setBreakpoints", {{"source", {{"path", source}}}, {"breakpoints", list}})["breakpoints"];
  }
  TempDir dir;
  std::string source;
  DapClient client;
};

// One long session in which each stop depends on the one before it. Events are taken between
// moves, as stopped() accepts just one stop at a time.
TEST_F(DapSession, BreakpointsSteppingBothWaysFramesVariablesAndOutput) {
  client.ok("launch", {{"program", source}, {"stopOnEntry", true}});
  // The adapter announces itself ready during launch; breakpoints then go in before
  // configurationDone, which is what starts the run.
  ASSERT_EQ(client.takeEvents()[0]["event"], "initialized");
  const json set = breakpoints({bp(11), bp(5, "[n] = 2"), bp(40)});
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[0]["verified"], true);
  EXPECT_EQ(set[0]["line"], 12);  // a blank line's breakpoint goes to the next word
  EXPECT_EQ(set[1]["verified"], true);
  EXPECT_EQ(set[2]["verified"], false);
  client.ok("configurationDone");
  EXPECT_EQ(client.stopped()["reason"], "entry");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 2);

  client.ok("continue");
  EXPECT_EQ(client.stopped()["reason"], "breakpoint");
  EXPECT_EQ(client.stopped()["hitBreakpointIds"], json::array({set[0]["id"]}));
  client.takeEvents();
  const json frames = client.ok("stackTrace", {{"threadId", 1}})["stackFrames"];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["name"], "show");
  EXPECT_EQ(frames[0]["line"], 12);
  EXPECT_EQ(frames[1]["line"], 5);
  EXPECT_EQ(frames[1]["source"]["path"], absolutePath(source));
  // Reference 2 is the stack. Call pushed its own address, 3, and a return goes on one word after
  // it, at 4; loop is at 2, hence loop+2.
  const json stack = client.ok("variables", {{"variablesReference", 2}})["variables"];
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0]["value"], "3  return to 004 (loop+2)");

  // The condition skips the first time round.
  client.ok("continue");
  EXPECT_EQ(client.stopped()["hitBreakpointIds"], json::array({set[1]["id"]}));
  EXPECT_EQ(client.takeOutput(), "3\n");
  EXPECT_EQ(client.topLine(), 5);
  EXPECT_EQ(client.ok("evaluate", {{"expression", "[n] * 10 + acc"}, {"context", "repl"}})["result"], "22");

  breakpoints({bp(5, "[n] = 2")});  // no longer in show
  client.ok("next");
  EXPECT_EQ(client.stopped()["reason"], "step");
  EXPECT_EQ(client.takeOutput(), "2\n");
  EXPECT_EQ(client.topLine(), 6);

  client.ok("stepBack");  // back over the whole call, as next went over it
  EXPECT_EQ(client.stopped()["reason"], "breakpoint");  // the one on line 5
  EXPECT_EQ(client.takeOutput(), "");
  EXPECT_EQ(client.topLine(), 5);

  client.ok("stepIn");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 12);
  client.ok("stepIn");
  client.ok("stepIn");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 14);
  client.ok("stepOut");
  EXPECT_EQ(client.stopped()["reason"], "step");
  EXPECT_EQ(client.takeOutput(), "");  // made again, not shown again
  EXPECT_EQ(client.topLine(), 6);

  client.ok("reverseContinue");  // the breakpoint at line 5 is the latest before
  EXPECT_EQ(client.stopped()["reason"], "breakpoint");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 5);
  client.ok("reverseContinue");  // nothing earlier: back to the start
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 2);

  // The run is back at step 0 and passes through all three rounds again, but only "1\n" comes out:
  // the first two numbers were already shown before the moves back.
  breakpoints({});
  client.ok("continue");
  EXPECT_EQ(client.stopped()["reason"], "halt");
  EXPECT_EQ(client.takeOutput(), "1\n");
  EXPECT_EQ(client.topLine(), 10);
  // Reference 1 holds the registers. acc is 0 because the last Subtract made 1 - 1, which is also
  // why JumpIfPositive fell through to Halt.
  const json registers = client.ok("variables", {{"variablesReference", 1}})["variables"];
  EXPECT_EQ(registers[0]["name"], "acc");
  EXPECT_EQ(registers[0]["value"], "0");
  const json labels = client.ok("variables", {{"variablesReference", 4}})["variables"];
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[4], json({{"name", "one"}, {"value", "at 016: 1"}, {"variablesReference", 0}}));
  // Reference 100 is the block of memory words 0 to 99, so the index in the list is the address.
  // Word 2 carries the label loop.
  const json block = client.ok("variables", {{"variablesReference", 100}})["variables"];
  ASSERT_EQ(block.size(), 100u);
  EXPECT_EQ(block[2], json({{"name", "002 loop"}, {"value", "1015  Load 15"}, {"variablesReference", 0}, {"memoryReference", "2"}}));

  client.ok("stepBack");  // a halted program can be stepped back
  EXPECT_EQ(client.stopped()["reason"], "step");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 10);
  client.ok("continue");
  EXPECT_EQ(client.stopped()["reason"], "halt");
  client.takeEvents();
  // Continuing a program that has already halted runs nothing more; it ends the session with the
  // exit status, then the terminated event.
  client.ok("continue");
  const std::vector<json> end = client.takeEvents();
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[0]["event"], "exited");
  EXPECT_EQ(end[0]["body"]["exitCode"], 0);
  EXPECT_EQ(end[1]["event"], "terminated");
  client.ok("disconnect");
  EXPECT_TRUE(client.server().done());
}

// The notes in the text name count.s, which SetUp wrote into the same directory. A breakpoint set
// by the source's path must therefore hold in a run launched from the text.
TEST_F(DapSession, AProgramTextFindsItsSourceThroughItsNotes) {
  const tools::Assembly assembly = tools::assemble(kProgram);
  ASSERT_TRUE(assembly.ok());
  const std::string text = dir.write("count.txt", tools::formatProgramText(assembly.memory, tools::debugInfoOf(assembly, "count.s")));
  client.ok("launch", {{"program", text}});
  const json set = breakpoints({bp(13)});
  EXPECT_EQ(set[0]["verified"], true);
  client.ok("configurationDone");
  EXPECT_EQ(client.stopped()["reason"], "breakpoint");
  EXPECT_EQ(client.topLine(), 13);
}

TEST_F(DapSession, AProgramTextWithoutNotesIsShownAsItsWordsOneLineAnAddress) {
  const tools::Assembly assembly = tools::assemble(kProgram);
  const std::string text = dir.write("bare.txt", tools::formatProgramText(assembly.memory));
  client.ok("launch", {{"program", text}});
  const json words = {{"name", "bare.txt (words)"}, {"sourceReference", DapServer::kWordsReference}};
  const json set = client.ok("setBreakpoints", {{"source", words}, {"breakpoints", {bp(10), bp(901)}}})["breakpoints"];
  EXPECT_EQ(set[0]["verified"], true);  // address 9: show
  EXPECT_EQ(set[1]["verified"], false);
  client.ok("configurationDone");
  EXPECT_EQ(client.stopped()["reason"], "breakpoint");
  const json frame = client.ok("stackTrace", {{"threadId", 1}})["stackFrames"][0];
  EXPECT_EQ(frame["source"], words);
  EXPECT_EQ(frame["line"], 10);
  const std::string content = client.ok("source", {{"sourceReference", DapServer::kWordsReference}})["content"];
  EXPECT_NE(content.find("\n009: 18000  Push\n"), std::string::npos) << content.substr(0, 400);
  EXPECT_EQ(client.request("source", {{"sourceReference", 2}})["success"], false);
}

TEST_F(DapSession, InputTypedIntoTheConsoleOrFromTheLaunchConfiguration) {
  const std::string echo = dir.write("echo.s", "Call ReadNumber\nCall PrintNumber\nHalt\n");
  client.ok("launch", {{"program", echo}});
  client.ok("configurationDone");
  // A program that waits for input leaves the adapter idle instead of busy, so settle() comes back
  // and the notice can be read.
  EXPECT_NE(client.takeOutput("console").find("waits for input"), std::string::npos);
  EXPECT_FALSE(client.server().busy());
  client.ok("evaluate", {{"expression", "42"}, {"context", "repl"}});  // input, as the program waits
  client.settle();
  EXPECT_EQ(client.stopped()["reason"], "halt");
  EXPECT_EQ(client.takeOutput(), "42");

  // A breakpoint on a read stops there before the read waits.
  DapClient stopsFirst;
  // A client made inside a test has not been through SetUp, so it sends its own initialize.
  stopsFirst.ok("initialize");
  stopsFirst.ok("launch", {{"program", dir.write("late.s", "NoOp\nCall ReadNumber\nHalt\n")}});
  stopsFirst.ok("setBreakpoints", {{"source", {{"path", dir.path() + "/late.s"}}}, {"breakpoints", {bp(2)}}});
  stopsFirst.ok("configurationDone");
  EXPECT_EQ(stopsFirst.stopped()["reason"], "breakpoint");
  EXPECT_EQ(stopsFirst.takeOutput("console"), "");

  // The two launch settings differ in what they hold: inputFile is a path to read, input is the
  // text itself. Both runs must reach the halt without waiting.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"inputFile", dir.write("in", "-17\n")},
                                   {"input", "-17\n"}}) {
    SCOPED_TRACE(key);
    DapClient other;
    other.ok("initialize");
    other.ok("launch", {{"program", echo}, {key, value}});
    other.ok("configurationDone");
    EXPECT_EQ(other.stopped()["reason"], "halt");
    EXPECT_EQ(other.takeOutput(), "-17");
    EXPECT_EQ(other.request("evaluate", {{"expression", ">5"}, {"context", "repl"}})["success"], false);
  }
}

// A step forward onto a breakpoint is reported as a step, whereas stepBack onto one is reported as
// a breakpoint in the long session above.
TEST_F(DapSession, StepsEndAsStepsWhereverTheyLand) {
  client.ok("launch", {{"program", source}, {"stopOnEntry", true}});
  breakpoints({bp(3)});
  client.ok("configurationDone");
  client.takeEvents();
  client.ok("stepIn");  // onto the breakpoint's line: still a step
  EXPECT_EQ(client.stopped()["reason"], "step");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 3);
  client.ok("stepOut");  // no Call on the stack: one step, not a run to the end
  EXPECT_EQ(client.stopped()["reason"], "step");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 4);
}

// The breakpoint comes first at step 20000 exactly, where a slice ends: the
// next slice stops at it, and its condition's failure is told.
TEST_F(DapSession, AConditionThatFailsAtTheEndOfASliceIsTold) {
  // Load and NoOp take 2 steps and each of the 9999 rounds takes 2, which makes 20000 before Halt.
  // NoOp is there to make the number of steps before the loop even.
  const std::string program =
      "        Load count\n"           // 1
      "        NoOp\n"                 // 2
      "loop:   Subtract one\n"         // 3
      "        JumpIfPositive loop\n"  // 4
      "        Halt\n"                 // 5
      "count:  word 9999\n"
      "one:    word 1\n";
  // Ties the program to the slice length. If kSlice changes, the word at count has to become
  // (kSlice - 2) / 2, or the breakpoint no longer falls on the end of a slice.
  ASSERT_EQ(2 + 2 * 9999, static_cast<int>(DapServer::kSlice));
  source = dir.write("slice.s", program);
  client.ok("launch", {{"program", source}});
  // The loop ends when acc reaches 0, so the condition divides by zero on the one occasion it is
  // evaluated. A condition that fails stops the run instead of being taken as false.
  breakpoints({bp(5, "1 / acc")});
  client.ok("configurationDone");
  const json stop = client.stopped();
  EXPECT_EQ(stop["reason"], "breakpoint");
  EXPECT_EQ(client.takeOutput("console"), "A breakpoint's condition failed: division by zero\n");
  EXPECT_EQ(client.topLine(), 5);
  EXPECT_EQ(client.ok("evaluate", {{"expression", "acc"}, {"context", "watch"}})["result"], "0");
}

// Steps are numbered from 0: two before the loop, then twelve a round with the Store as the
// eleventh. The Stores to n in the loop are thus steps 12, 24 and 36, which are the numbers the
// answers below must show.
TEST_F(DapSession, TheDebugConsoleAsksTheDebuggersQuestions) {
  client.ok("launch", {{"program", source}});
  client.ok("configurationDone");
  ASSERT_EQ(client.stopped()["reason"], "halt");
  client.takeEvents();
  // Uses request() and not ok(), because one of the questions is meant to be refused and its
  // message is examined.
  auto repl = [this](const std::string& line) {
    return client.request("evaluate", {{"expression", line}, {"context", "repl"}});
  };
  // The same answers as the terminal's (the source named as the notes name it).
  const std::string why = repl("why n 2")["body"]["result"];
  EXPECT_TRUE(why.starts_with("[015] n = 0: step 36 at 006 loop+4 (")) << why;
  EXPECT_NE(why.find("count.s:8): Store 15 (n): 0\n  acc = 0: step 35 at 005 loop+3 ("), std::string::npos) << why;
  EXPECT_TRUE(why.ends_with("count.s:7): Subtract 16 (one): 1 - 1")) << why;
  const std::string history = repl("history n 2")["body"]["result"];
  EXPECT_TRUE(history.starts_with("step 24 at 006 loop+4 (")) << history;
  EXPECT_TRUE(history.ends_with("Store 15 (n): 1 -> 0")) << history;
  // One line end between two entries: the 2 in the question limits the answer to the last two
  // changes, steps 24 and 36.
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1);
  // A question that moves is a stop of its own.
  EXPECT_EQ(repl("goto output 3")["body"]["result"], "step 17 at 010 (show+1): writes output byte 3");
  // The output is "3\n2\n1\n", so its third byte is the digit 2, printed in the second round: step
  // 14 loads, 15 calls, 16 pushes and 17 prints.
  EXPECT_EQ(client.stopped()["reason"], "goto");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 13);
  // Searches back from step 17, not from the end of the run, so it finds the change at step 12. It
  // stops with that Store still to be run.
  EXPECT_EQ(repl("last n")["body"]["result"], "step 12 at 006 (loop+4): [015] n 3 -> 2");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 8);
  const json refused = repl("why nosuch");
  EXPECT_EQ(refused["success"], false);
  EXPECT_NE(refused["message"].get<std::string>().find("nosuch"), std::string::npos);
  EXPECT_EQ(repl("[n] * 10")["body"]["result"], "30");  // expressions as before (n 3 -> 2 is still to run)
}

TEST_F(DapSession, MemoryIsReadAndWrittenAsBytesAndShownAsInstructions) {
  client.ok("launch", {{"program", source}, {"stopOnEntry", true}});
  client.ok("configurationDone");
  client.takeEvents();
  // n (0) and one (1), four bytes a word, the low byte first.
  EXPECT_EQ(client.ok("readMemory", {{"memoryReference", "15"}, {"count", 8}}),
            json({{"address", "0x003c"}, {"data", "AAAAAAEAAAA="}}));
  // 0x383 is word 899, the last one. It starts at byte 3596, and offset 4 leads to 3600, or 0xe10,
  // the first byte past memory; nothing can be read there, but the request still succeeds.
  EXPECT_EQ(client.ok("readMemory", {{"memoryReference", "0x383"}, {"offset", 4}, {"count", 8}}),
            json({{"address", "0x0e10"}, {"data", ""}, {"unreadableBytes", 8}}));  // past word 899
  // The offset counts bytes. Byte 1 of a word is worth 256, so a 1 written there turns n from 0
  // into 256.
  EXPECT_EQ(client.ok("writeMemory", {{"memoryReference", "15"}, {"offset", 1}, {"data", "AQ=="}})["bytesWritten"], 1);
  EXPECT_EQ(client.ok("evaluate", {{"expression", "[n]"}, {"context", "watch"}})["result"], "256");
  // The data is six bytes long and word 899 has only four, so the write is refused as a whole
  // request and does not report a partial count.
  EXPECT_EQ(client.request("writeMemory", {{"memoryReference", "899"}, {"data", "AAAAAAAA"}})["success"], false);
  EXPECT_EQ(client.request("readMemory", {{"memoryReference", "n"}, {"count", 4}})["success"], false);

  // Starting one instruction before address 0 asks for a row that does not exist. It is filled
  // with an invalid row, so that the client still gets the three rows it asked for and address 0
  // is the second.
  const json rows = client.ok("disassemble", {{"memoryReference", "0"}, {"instructionOffset", -1}, {"instructionCount", 3}})["instructions"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["presentationHint"], "invalid");
  EXPECT_EQ(rows[1]["address"], "0");
  EXPECT_EQ(rows[1]["symbol"], "start");
  EXPECT_EQ(rows[1]["line"], 2);
  EXPECT_NE(rows[1]["instruction"].get<std::string>().find("LoadImmediate 3"), std::string::npos);
  EXPECT_EQ(rows[2]["line"], 3);
}

TEST_F(DapSession, BreakpointsOnLabelsAndInstructionsWithHitConditionsAndLogpoints) {
  client.ok("launch", {{"program", source}, {"stopOnEntry", true}});
  // Only the first can be used: "often" is no hit condition, and "{oops" opens an expression
  // without closing it. Both are reported as unverified while the request as a whole succeeds.
  const json logs = breakpoints({{{"line", 7}, {"logMessage", "n is {[n]}, twice {[n] * 2}"}},
                                 {{"line", 6}, {"hitCondition", "often"}},
                                 {{"line", 6}, {"logMessage", "{oops"}}});
  EXPECT_EQ(logs[0]["verified"], true);
  EXPECT_EQ(logs[1]["verified"], false);
  EXPECT_EQ(logs[2]["verified"], false);
  const json byLabel = client.ok("setFunctionBreakpoints", {{"breakpoints", {{{"name", "show"}, {"hitCondition", "== 2"}},
                                                                             {{"name", "nosuch"}}}}})["breakpoints"];
  EXPECT_EQ(byLabel[0]["verified"], true);
  EXPECT_EQ(byLabel[0]["line"], 12);
  EXPECT_EQ(byLabel[1]["verified"], false);
  client.ok("configurationDone");
  client.takeEvents();

  client.ok("continue");  // the first call of show passes: the second stops
  EXPECT_EQ(client.stopped()["reason"], "function breakpoint");
  EXPECT_EQ(client.takeOutput("console"), "n is 3, twice 6\n");
  EXPECT_EQ(client.topLine(), 12);
  client.ok("setFunctionBreakpoints", {{"breakpoints", json::array()}});
  const json byWord = client.ok("setInstructionBreakpoints", {{"breakpoints", {{{"instructionReference", "4"}, {"offset", 4}},
                                                                               {{"instructionReference", "900"}}}}})["breakpoints"];
  EXPECT_EQ(byWord[0]["verified"], true);
  EXPECT_EQ(byWord[1]["verified"], false);
  client.ok("continue");
  EXPECT_EQ(client.stopped()["reason"], "instruction breakpoint");
  // The logpoint and the instruction breakpoint are on the same word and both take effect: the
  // message is printed and the run stops.
  EXPECT_EQ(client.takeOutput("console"), "n is 2, twice 4\n");
  EXPECT_EQ(client.topLine(), 7);
}

TEST_F(DapSession, CompletionsGotoTargetsAndALabelsWordAsData) {
  client.ok("launch", {{"program", source}});
  client.ok("configurationDone");
  client.takeEvents();
  auto labels = [this](const std::string& text) {
    std::vector<std::string> found;
    // Columns count from 1, so size + 1 is the cursor position just after the last character
    // typed.
    const json body = client.ok("completions", {{"text", text}, {"column", text.size() + 1}});
    for (const json& t : body["targets"]) found.push_back(t["label"]);
    return found;
  };
  EXPECT_EQ(labels("wh"), std::vector<std::string>({"why"}));
  EXPECT_EQ(labels("why o"), std::vector<std::string>({"one"}));
  // Inside an expression the register sp is offered along with the labels that begin with s.
  EXPECT_EQ(labels("[s"), std::vector<std::string>({"sp", "start", "show"}));

  const json targets = client.ok("gotoTargets", {{"source", {{"path", source}}}, {"line", 6}})["targets"];
  ASSERT_EQ(targets.size(), 1u);
  client.ok("goto", {{"threadId", 1}, {"targetId", targets[0]["id"]}});
  EXPECT_EQ(client.stopped()["reason"], "goto");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 6);
  EXPECT_EQ(client.ok("evaluate", {{"expression", "[n]"}, {"context", "watch"}})["result"], "1");  // its third time
  EXPECT_EQ(client.ok("gotoTargets", {{"source", {{"path", source}}}, {"line", 10}})["targets"], json::array());

  const json data = client.ok("dataBreakpointInfo", {{"variablesReference", 4}, {"name", "one"}});
  EXPECT_EQ(data["dataId"], "mem:016");
}

TEST_F(DapSession, PauseStopsARunThatNeverEnds) {
  client.ok("launch", {{"program", dir.write("spin.s", "\nspin: Jump spin\n")}});
  // Sent without settling, as the loop never ends and settle() would work through all its slices.
  // The test hands out the slices itself.
  client.request("configurationDone", json::object(), false);
  for (int i = 0; i < 5; ++i) client.server().work();
  EXPECT_TRUE(client.server().busy());
  EXPECT_EQ(client.request("stackTrace", {{"threadId", 1}}, false)["success"], true);  // answered while it runs
  // A request that moves the program is refused during a run, while one that only looks, like the
  // stackTrace before it, is answered.
  EXPECT_EQ(client.request("next", json::object(), false)["success"], false);
  client.request("pause", json::object(), false);
  client.settle();
  EXPECT_FALSE(client.server().busy());
  EXPECT_EQ(client.stopped()["reason"], "pause");
  EXPECT_EQ(client.topLine(), 2);
  // Entry 4 of the registers is the step count. Five calls of work() were made by hand, so at
  // least five full slices must have been run.
  EXPECT_GE(std::stoll(client.ok("variables", {{"variablesReference", 1}})["variables"][4]["value"].get<std::string>()),
            5 * static_cast<long long>(DapServer::kSlice));
}

TEST_F(DapSession, AFaultStopsAsAnExceptionAndEndsWithStatusOne) {
  client.ok("launch",
            {{"program", dir.write("bad.s", "LoadImmediate 0\nDivide zero\nHalt\nzero: word 0\ncount: word 4\nmsg: string \"i\"\n")}});
  client.ok("configurationDone");
  const json stop = client.stopped();
  EXPECT_EQ(stop["reason"], "exception");
  EXPECT_NE(stop["description"].get<std::string>().find("Fault"), std::string::npos);
  EXPECT_NE(client.takeOutput().find("Fatal Error"), std::string::npos);
  EXPECT_EQ(client.topLine(), 2);  // the faulting line, not the Halt after it
  // Memory shows each word by the statement that placed it.
  const json block = client.ok("variables", {{"variablesReference", 100}})["variables"];
  // The same value 0 is shown in three ways: as Halt where an instruction was placed, as a plain
  // number for a word statement or a word nothing was placed in, and as a character where it ends
  // the string.
  const struct {
    std::size_t address;
    const char* name;
    const char* value;
  } words[] = {{1, "001", "9003  Divide 3"}, {2, "002", "0  Halt"},     {3, "003 zero", "0"}, {4, "004 count", "4"},
               {5, "005 msg", "105  'i'"},    {6, "006", "0  '\\0'"}, {7, "007", "0"}};
  for (const auto& w : words) {
    EXPECT_EQ(block[w.address]["name"], w.name);
    EXPECT_EQ(block[w.address]["value"], w.value);
  }
  // A fault only stops the run at first, so that its state can be looked at; the next continue
  // ends the session with status 1.
  client.ok("continue");
  EXPECT_EQ(client.takeEvents()[0]["body"]["exitCode"], 1);
}

TEST_F(DapSession, VariablesCanBeSetAndTheRunGoesOnFromThere) {
  client.ok("launch", {{"program", source}, {"stopOnEntry", true}});
  client.ok("configurationDone");
  client.ok("stepIn");
  client.ok("stepIn");  // n is 3
  client.takeEvents();
  // The new value may be an expression: one holds 1, so n becomes 2. The name is the one the
  // memory block shows, address and label together.
  EXPECT_EQ(client.ok("setVariable", {{"variablesReference", 100 + 0}, {"name", "015 n"}, {"value", "[one] + 1"}})["value"], "2");
  EXPECT_EQ(client.ok("setVariable", {{"variablesReference", 1}, {"name", "acc"}, {"value", "-7"}})["value"], "-7");
  // 2 * 100 - 7 = 193 shows that both changes are in the machine and not just in the answers to
  // setVariable.
  EXPECT_EQ(client.ok("evaluate", {{"expression", "[n] * 100 + acc"}})["result"], "193");
  // Address 900 is one past the last word, and the stack pointer cannot be set to -1. The step
  // count is listed with the registers but is refused as well.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"pc", "900"}, {"sp", "-1"}, {"step", "0"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(client.request("setVariable", {{"variablesReference", 1}, {"name", name}, {"value", value}})["success"], false);
  }
  EXPECT_EQ(client.request("setVariable", {{"variablesReference", 1}, {"name", "acc"}, {"value", "[x"}})["success"], false);
  client.ok("continue");
  EXPECT_EQ(client.stopped()["reason"], "halt");
  EXPECT_EQ(client.takeOutput(), "2\n1\n");  // from n = 2 on
}

TEST_F(DapSession, DataBreakpointsStopWhereAWordChangesBothWays) {
  client.ok("launch", {{"program", source}, {"stopOnEntry", true}});
  client.ok("configurationDone");
  const json info = client.ok("dataBreakpointInfo", {{"variablesReference", 100}, {"name", "015 n"}});
  ASSERT_EQ(info["dataId"], "mem:015");
  // A null dataId is how the adapter says that a variable cannot be watched, so the request itself
  // succeeds.
  EXPECT_EQ(client.ok("dataBreakpointInfo", {{"variablesReference", 1}, {"name", "step"}})["dataId"], nullptr);
  const json set = client.ok("setDataBreakpoints", {{"breakpoints", {{{"dataId", "mem:015"}}, {{"dataId", "mem:9x9"}}}}});
  EXPECT_EQ(set["breakpoints"][0]["verified"], true);
  EXPECT_EQ(set["breakpoints"][1]["verified"], false);
  client.takeEvents();
  // The stop comes after the Store has run, which is why the line shown is the one following it.
  client.ok("continue");  // Store n: 0 -> 3, just after line 3
  EXPECT_EQ(client.stopped()["reason"], "data breakpoint");
  EXPECT_EQ(client.stopped()["description"], "changed from 0 to 3");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 4);
  client.ok("continue");  // 3 -> 2 at line 8
  EXPECT_EQ(client.stopped()["description"], "changed from 3 to 2");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 9);
  client.ok("reverseContinue");  // back to the change before
  EXPECT_EQ(client.stopped()["reason"], "data breakpoint");
  client.takeEvents();
  EXPECT_EQ(client.topLine(), 4);
}

TEST_F(DapSession, RestartRunsTheProgramAgainAndShowsItsOutputAgain) {
  client.ok("launch", {{"program", source}});
  client.ok("configurationDone");
  EXPECT_EQ(client.stopped()["reason"], "halt");
  EXPECT_EQ(client.takeOutput(), "3\n2\n1\n");
  // Unlike stepping back and running on, which does not repeat output already shown, a restart
  // counts as a new run and prints everything again.
  client.ok("restart");
  EXPECT_EQ(client.stopped()["reason"], "halt");
  EXPECT_EQ(client.takeOutput(), "3\n2\n1\n");
  client.ok("terminate");
  EXPECT_EQ(client.takeEvents().back()["event"], "terminated");
}

// The table runs before anything is launched, which its first case needs. The launches in it all
// fail, and the later launch of `source` succeeds only if none of them left a program behind.
TEST_F(DapSession, RequestsThatCannotBeDoneFailWithAMessage) {
  const struct {
    std::string command;
    json arguments;
    std::string message;
  } cases[] = {
      {"stackTrace", json::object(), "no program is launched"},
      {"frobnicate", json::object(), "unknown request 'frobnicate'"},
      {"launch", json::object(), "invalid arguments"},
      {"launch", {{"program", "/nonexistent/x.s"}}, "cannot read /nonexistent/x.s"},
      {"launch", {{"program", "BROKEN"}}, ":2:6: error: undefined label 'nowhere'"},
      {"launch", {{"program", "BROKEN"}, {"inputFile", "/nonexistent/input"}}, "cannot read the input file"},
  };
  const std::string broken = dir.write("broken.s", "Halt\nJump nowhere\n");
  // Taken by value because the table is const and BROKEN has to be replaced by a path that is
  // known only once the file is written.
  for (auto c : cases) {
    SCOPED_TRACE(c.command);
    if (c.arguments.value("program", "") == "BROKEN") c.arguments["program"] = broken;
    const json r = client.request(c.command, c.arguments);
    EXPECT_EQ(r["success"], false);
    EXPECT_NE(r.value("message", "").find(c.message), std::string::npos) << r.dump();
  }
  // First a body of the right length that is not JSON, then a header without a length. Neither has
  // a request number to answer, so each is told as an event, and the launch after them must still
  // work.
  client.feed("Content-Length: 4\r\n\r\n{{{{");
  client.feed("Content-Type: x\r\n\r\n");
  const std::vector<json> notes = client.takeEvents();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]["body"]["category"], "stderr");
  client.ok("launch", {{"program", source}});
  EXPECT_EQ(client.request("launch", {{"program", source}})["success"], false);
  client.ok("configurationDone");
  // Addresses end at 899, so reading [1000] is an error in evaluation, while "1 +" below already
  // fails as an expression.
  EXPECT_EQ(client.request("evaluate", {{"expression", "[1000]"}})["success"], false);
  EXPECT_EQ(client.request("evaluate", {{"expression", "1 +"}})["success"], false);
  EXPECT_EQ(client.request("variables", {{"variablesReference", 77}})["success"], false);
}

}  // namespace
}  // namespace decmach::servers
