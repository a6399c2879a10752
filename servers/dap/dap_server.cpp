/*
 * Turns an editor's framed messages into debugger work and answers with responses and events.
 * onFrame checks a message; handleRequest finds its handler in a table, sends the response, then
 * the events the handler queued. Requests that run the program only begin a motion: startRun hands
 * it to the engine and sets phase_ to Running, and later calls of work() carry it on in slices
 * until finishRun reports the stop. phase_ is shared by all of these and decides whether a motion
 * goes on and what a typed line means. launch has to come before other work, since it makes
 * program_ and engine_.
 */
#include "servers/dap/dap_server.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "debugger/expression.h"
#include "machine/faults.h"
#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

namespace {

// Reads the file in binary, so the program gets its bytes unchanged. Failures are thrown as
// DapError, which handleRequest turns into a failed response.
std::string readWholeFile(const std::string& path) {
  // The launch's reader refuses what is not a regular file, and huge files.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw DapError("cannot read the input file " + path);
  // The limit is 64 * 2^20 = 67108864 bytes. If the size cannot be found, file_size returns the
  // largest value of its type, so that case is refused here too.
  if (std::filesystem::file_size(path, ec) > (std::uintmax_t{64} << 20))
    throw DapError("the input file " + path + " is larger than 64 MiB");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw DapError("cannot read the input file " + path);
  std::string bytes;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  // Must be asked before fclose, after which f is no longer valid. fread returns 0 both at the end
  // and on an error, and this tells them apart.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw DapError("cannot read the input file " + path);
  return bytes;
}

}  // namespace

DapServer::DapServer(ByteWriter& output) : out_(output) {}
DapServer::~DapServer() = default;

// ---- messages ----

void DapServer::onFrame(const Frame& frame) {
  // Something that cannot be answered is reported as an output event and skipped; the session goes
  // on with the next frame.
  if (frame.malformed) return output("stderr", "decmach-tools dap: skipped a message: " + frame.error + "\n");
  std::string error;
  const std::optional<json> message = parseMessage(frame.body, error);
  if (!message) return output("stderr", "decmach-tools dap: skipped a message: " + error + "\n");
  if (!message->is_object())
    return output("stderr", "decmach-tools dap: skipped a message that is not a JSON object\n");
  const auto typeAt = message->find("type");
  // A missing type becomes null, which equals none of the strings below and so ends in the last
  // message.
  const json type = typeAt == message->end() ? json() : *typeAt;
  if (type == "request") {
    // Without a good seq there is nothing a response could name.
    try {
      // The value is not needed here; the call throws for a bad seq now, so that respond can read
      // it again without failing.
      integerField(*message, "seq", 0, kMostFieldInteger);
    } catch (const FieldError& e) {
      return output("stderr", std::string("decmach-tools dap: skipped a request: ") + e.what() + "\n");
    }
    return handleRequest(*message);
  }
  if (type == "response" || type == "event") return;  // answers to nothing we asked
  output("stderr", "decmach-tools dap: skipped a message of no known type\n");
}

void DapServer::onInputClosed(bool) { done_ = true; }

// Numbers are given when a message leaves, not when it is made. An event queued during a request
// therefore gets a higher seq than the response sent before it.
void DapServer::send(json message) {
  message["seq"] = seq_++;
  out_.send(message);
}

// On failure the body passed in is ignored and an error body takes its place. A null body on
// success leaves the field out.
void DapServer::respond(const json& request, bool success, json body, const std::string& message) {
  // (handleRequest has checked the seq.)
  const auto command = request.find("command");
  json response = {{"type", "response"},
                   {"request_seq", integerField(request, "seq", 0, kMostFieldInteger)},
                   {"command", command != request.end() && command->is_string() ? *command : json("")},
                   {"success", success}};
  if (!success) {
    response["message"] = message;
    response["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}};
  } else if (!body.is_null()) {
    response["body"] = std::move(body);
  }
  send(std::move(response));
}

// While a handler runs, events wait in deferred_ and handleRequest sends them after the response.
// Outside a request, as from work(), they go out at once.
void DapServer::event(const std::string& name, json body) {
  json message = {{"type", "event"}, {"event", name}};
  if (!body.empty()) message["body"] = std::move(body);
  if (inRequest_) deferred_.push_back(std::move(message));
  else send(std::move(message));
}

void DapServer::output(const std::string& category, const std::string& text) {
  event("output", {{"category", category}, {"output", text}});
}

// A run after a step back makes output that was shown once already; only
// what lies past everything shown so far is new to the client.
void DapServer::programOutput(std::string_view bytes) {
  // echoAt_ is the position in the program's whole output, set by work() before each slice, and
  // shown_ is the furthest position the client has seen. With shown_ at 10 and echoAt_ at 6, six
  // new bytes reach 12: the first 4 are dropped and 2 are sent.
  const std::uint64_t begin = echoAt_;
  echoAt_ += bytes.size();
  if (echoAt_ <= shown_) return;
  bytes.remove_prefix(static_cast<std::size_t>(shown_ > begin ? shown_ - begin : 0));
  shown_ = echoAt_;
  output("stdout", std::string(bytes));
}

void DapServer::handleRequest(const json& request) {
  // Built once, on the first request. A new request needs its line here, and often a capability in
  // initialize, before a client will use it.
  static const std::map<std::string, RequestHandler, std::less<>> handlers = {
      {"initialize", &DapServer::initialize},
      {"launch", &DapServer::launch},
      {"setBreakpoints", &DapServer::setBreakpoints},
      {"setExceptionBreakpoints", &DapServer::setExceptionBreakpoints},
      {"configurationDone", &DapServer::configurationDone},
      {"threads", &DapServer::threads},
      {"source", &DapServer::sourceRequest},
      {"stackTrace", &DapServer::stackTrace},
      {"scopes", &DapServer::scopes},
      {"variables", &DapServer::variables},
      {"evaluate", &DapServer::evaluate},
      {"setVariable", &DapServer::setVariable},
      {"dataBreakpointInfo", &DapServer::dataBreakpointInfo},
      {"setDataBreakpoints", &DapServer::setDataBreakpoints},
      {"continue", &DapServer::continueRequest},
      {"next", &DapServer::next},
      {"stepIn", &DapServer::stepIn},
      {"stepOut", &DapServer::stepOut},
      {"stepBack", &DapServer::stepBack},
      {"reverseContinue", &DapServer::reverseContinue},
      {"pause", &DapServer::pause},
      {"setFunctionBreakpoints", &DapServer::setFunctionBreakpoints},
      {"setInstructionBreakpoints", &DapServer::setInstructionBreakpoints},
      {"readMemory", &DapServer::readMemory},
      {"writeMemory", &DapServer::writeMemory},
      {"disassemble", &DapServer::disassemble},
      {"completions", &DapServer::completions},
      {"gotoTargets", &DapServer::gotoTargets},
      {"goto", &DapServer::gotoRequest},
      {"restart", &DapServer::restart},
      {"disconnect", &DapServer::disconnect},
      {"terminate", &DapServer::disconnect},
  };
  const auto commandAt = request.find("command");
  const json command = commandAt == request.end() ? json() : *commandAt;
  // A command that is missing or not a string takes the same path as an unknown one, and still
  // gets a response.
  const auto handler = command.is_string() ? handlers.find(command.get<std::string>()) : handlers.end();
  if (handler == handlers.end())
    return respond(request, false, nullptr,
                   command.is_string() ? "unknown request '" + command.get<std::string>() + "'"
                                       : std::string("a request needs a command"));
  const json* arguments = nullptr;
  try {
    // Checked before inRequest_ is set, so this early return cannot leave the flag on.
    arguments = &objectField(request, "arguments", false);
  } catch (const FieldError& e) {
    return respond(request, false, nullptr, std::string("invalid arguments: ") + e.what());
  }
  // Events that a request causes (stopped, initialized) follow its response.
  inRequest_ = true;
  // Each way out clears inRequest_; if it stayed set, events from work() would sit in deferred_
  // until another request came. The catch of std::exception has to stay last, because
  // json::exception derives from it and would lose its own message.
  try {
    json body = (this->*(handler->second))(*arguments);
    inRequest_ = false;
    respond(request, true, std::move(body));
  } catch (const DapError& e) {
    inRequest_ = false;
    respond(request, false, nullptr, e.what());
  } catch (const FieldError& e) {
    inRequest_ = false;
    respond(request, false, nullptr, std::string("invalid arguments: ") + e.what());
  } catch (const json::exception& e) {
    inRequest_ = false;
    respond(request, false, nullptr, std::string("invalid arguments: ") + e.what());
  } catch (const std::exception& e) {
    // Anything else a request runs into fails that request, not the adapter.
    inRequest_ = false;
    respond(request, false, nullptr, std::string("the request failed: ") + e.what());
  }
  // The queue is emptied before sending starts. This also runs after a failed request, so events
  // it had already caused are not lost.
  std::vector<json> events;
  events.swap(deferred_);
  for (json& m : events) send(std::move(m));
}

// ---- the session ----

debugger::Engine& DapServer::engine() {
  // The check for requests that are allowed while the program runs; those that need it standing
  // still call requireStopped instead.
  if (!engine_) throw DapError("no program is launched");
  return *engine_;
}

// The argument finishes the sentence shown to the user: "step" gives "the program is running:
// pause it to step".
void DapServer::requireStopped(const char* what) const {
  if (!engine_) throw DapError("no program is launched");
  if (running()) throw DapError(std::string("the program is running: pause it to ") + what);
}

json DapServer::initialize(const json& arguments) {
  // Remembered for the whole session: setBreakpoints and gotoTargets use it to turn a client's
  // line into one counted from 1.
  linesStartAt1_ = boolField(arguments, "linesStartAt1", true);
  return {{"supportsConfigurationDoneRequest", true},
          {"supportsConditionalBreakpoints", true},
          {"supportsHitConditionalBreakpoints", true},
          {"supportsLogPoints", true},
          {"supportsFunctionBreakpoints", true},
          {"supportsInstructionBreakpoints", true},
          {"supportsReadMemoryRequest", true},
          {"supportsWriteMemoryRequest", true},
          {"supportsDisassembleRequest", true},
          {"supportsCompletionsRequest", true},
          {"supportsGotoTargetsRequest", true},
          {"supportsStepBack", true},
          {"supportsEvaluateForHovers", true},
          {"supportsSetVariable", true},
          {"supportsDataBreakpoints", true},
          {"supportsRestartRequest", true},
          {"supportsTerminateRequest", true},
          {"supportTerminateDebuggee", true},
          {"exceptionBreakpointFilters", json::array()}};
}

json DapServer::launch(const json& arguments) {
  // One program for each session. Running it again is the work of restart, which keeps the same
  // engine.
  if (engine_) throw DapError("a program is launched already");
  std::string path = stringField(arguments, "program");
  if (path.empty()) throw DapError("the launch configuration names no program");
  const std::string cwd = stringField(arguments, "cwd", "");
  if (!cwd.empty() && std::filesystem::path(path).is_relative()) path = (std::filesystem::path(cwd) / path).string();
  // Everything that can fail comes before the engine: a failed launch leaves none.
  std::optional<std::string> input;
  // When both are given, inputFile wins and input is not looked at.
  if (hasField(arguments, "inputFile")) {
    std::string file = stringField(arguments, "inputFile");
    if (!cwd.empty() && std::filesystem::path(file).is_relative()) file = (std::filesystem::path(cwd) / file).string();
    input = readWholeFile(file);
  } else if (hasField(arguments, "input")) {
    input = stringField(arguments, "input");
  }
  const bool stopOnEntry = boolField(arguments, "stopOnEntry", false);
  std::string error;
  std::optional<LaunchedProgram> program = launchProgram(path, error);
  if (!program) throw DapError(error);
  // The engine is built from program_->loaded, so program_ has to be in place first.
  program_ = std::move(program);
  engine_ = std::make_unique<debugger::Engine>(program_->loaded);
  engine_->setEcho(this);
  engine_->setBreakpointLog(this);
  // Input from the launch is complete, so it is closed at once and the program meets its end
  // instead of waiting for more. consoleInput_ is then false, and evaluateInput refuses typed
  // lines.
  if (input) {
    engine_->input().append(*input);
    engine_->input().close();
    engine_->input().fixWhatIsThere();
  }
  consoleInput_ = !input;
  stopOnEntry_ = stopOnEntry;
  if (!program_->warnings.empty()) output("console", program_->warnings);
  // Queued until the launch response is out. It tells the client to send its breakpoints and then
  // configurationDone, which is what first sets the program going.
  event("initialized");
  return nullptr;
}

// There are no filters to choose from, as initialize says. A fault stops the run whatever is sent
// here.
json DapServer::setExceptionBreakpoints(const json&) { return {{"breakpoints", json::array()}}; }

// Replaces the breakpoints of one source and leaves those of other sources alone. Each entry gets
// a reply in its place, verified or with the reason it was refused.
json DapServer::setBreakpoints(const json& arguments) {
  if (!program_) throw DapError("no program is launched");
  const json& source = objectField(arguments, "source");
  const std::string path = stringField(source, "path", "");
  // The notes' name of the file: by its absolute path, else by its name alone.
  std::string file;
  // The fallback compares bare file names, for a client that knows the file under another
  // directory. If several files share the name, the last one met is taken.
  if (const auto found = program_->fileByPath.find(absolutePath(path)); found != program_->fileByPath.end()) {
    file = found->second;
  } else {
    const std::string name = std::filesystem::path(path).filename().string();
    for (const auto& [absolute, noted] : program_->fileByPath)
      if (std::filesystem::path(absolute).filename() == name) file = noted;
  }
  // The words of a program text without a line table: line N is address N-1.
  const bool words = !program_->notes.hasLines() && integerField(source, "sourceReference", 0, kMostFieldInteger, 0) == kWordsReference;
  // The key is "" for the listing of words, the notes' name for a known file and the client's path
  // for an unknown one. The next request for the same source must arrive at the same key, or its
  // old points would never be deleted.
  std::vector<int>& ids = breakpointsByFile_[words ? "" : file.empty() ? path : file];
  for (int id : ids) engine_->deletePoint(id);
  ids.clear();

  json lines = json::array();
  // The older form of the request, a bare list of line numbers, is brought into the same shape, so
  // one loop handles both.
  if (hasField(arguments, "breakpoints")) {
    for (const json& b : arrayField(arguments, "breakpoints")) lines.push_back(b);
  } else if (hasField(arguments, "lines")) {
    for (const json& l : arrayField(arguments, "lines")) lines.push_back({{"line", l}});
  }
  json result = json::array();
  for (const json& b : lines) {
    const std::int64_t requested = integerField(b, "line", 0, kMostFieldInteger);
    const std::size_t oneBased = static_cast<std::size_t>(std::max<std::int64_t>(1, requested + (linesStartAt1_ ? 0 : 1)));
    json reply = {{"verified", false}, {"line", requested}, {"source", source}};
    const std::optional<Word> address =
        words ? (oneBased <= static_cast<std::size_t>(kMemorySize) ? std::optional<Word>(static_cast<Word>(oneBased - 1))
                                                                : std::nullopt)
        : file.empty() ? std::nullopt
                       : addressOfLine(program_->notes, file, oneBased);
    if (!address) {
      reply["message"] = file.empty() ? "this file is not part of the program" : "no instruction on or after this line";
      result.push_back(reply);
      continue;
    }
    reply = placeBreakpoint(*address, b, ids, std::move(reply));
    // A refused condition or log message keeps the requested line in the reply beside its message.
    if (!reply.value("verified", false)) {
      result.push_back(reply);
      continue;
    }
    // Reports the line of the word actually chosen, so the editor can move its mark from an empty
    // line to the instruction found.
    if (const auto at = program_->symbols.positionOf(*address)) reply["line"] = line(at->line);
    if (words) reply["line"] = line(static_cast<std::size_t>(*address) + 1);
    result.push_back(reply);
  }
  return {{"breakpoints", result}};
}

json DapServer::configurationDone(const json&) {
  if (!engine_) throw DapError("no program is launched");
  // A repeated request must not start a second run.
  if (configured_) return nullptr;
  configured_ = true;
  // For a stop on entry nothing is started: the client is told of the stop and the first motion
  // comes from its next request.
  if (stopOnEntry_) stopped("entry");
  else startRun({debugger::MotionKind::Continue});
  return nullptr;
}

// The words of a program text without a line table, one line per address,
// for the frames and breakpoints of such a program.
json DapServer::sourceRequest(const json& arguments) {
  if (!program_) throw DapError("no program is launched");
  const std::int64_t reference = integerField(arguments, "sourceReference", 0, kMostFieldInteger, 0);
  if (reference != kWordsReference || program_->notes.hasLines()) throw DapError("no such source");
  std::string text;
  // There must be exactly one line for each address, blank words included, because breakpoints and
  // the disassembly compute line numbers from addresses.
  for (Word a = 0; a < kMemorySize; ++a) {
    const Word w = program_->loaded.memory[static_cast<std::size_t>(a)];
    text += tools::threeDigits(a) + ": " + std::to_string(w);
    // A word of 0 shows its number alone, which keeps unused memory from filling the listing with
    // instructions.
    if (tools::isInstructionWord(w) && w != 0) text += "  " + tools::describeWord(w);
    if (const std::string* label = labelExactlyAt(program_->notes, a)) text += "  ; " + *label;
    text += '\n';
  }
  return {{"content", text}};
}

json DapServer::threads(const json&) {
  // The protocol wants a thread, so there is one with a fixed id; stopped sends the same id 1.
  return {{"threads", json::array({{{"id", 1}, {"name", "decmach"}}})}};
}

json DapServer::stackTrace(const json& arguments) {
  // Called for its check alone: it throws when nothing is launched.
  engine();
  json frames = stackFrames();
  const auto total = frames.size();
  const auto start = static_cast<std::size_t>(integerField(arguments, "startFrame", 0, kMostFieldInteger, 0));
  const auto levels = static_cast<std::size_t>(integerField(arguments, "levels", 0, kMostFieldInteger, 0));
  json page = json::array();
  // levels 0 asks for all the remaining frames. Of five frames, startFrame 1 with levels 2 returns
  // the second and third, while totalFrames still says 5.
  for (std::size_t i = start; i < total && (levels == 0 || i < start + levels); ++i) page.push_back(frames[i]);
  return {{"stackFrames", page}, {"totalFrames", total}};
}

json DapServer::scopes(const json&) {
  engine();
  // These reference numbers are fixed and are what variables, setVariable and dataBreakpointInfo
  // compare against. A change here has to be made there too.
  return {{"scopes", json::array({
                         {{"name", "Registers"}, {"variablesReference", 1}, {"expensive", false}, {"presentationHint", "registers"}},
                         {{"name", "Stack"}, {"variablesReference", 2}, {"expensive", false}},
                         {{"name", "Labels"}, {"variablesReference", 4}, {"expensive", false}},
                         {{"name", "Memory"}, {"variablesReference", 3}, {"expensive", true}},
                     })}};
}

json DapServer::variables(const json& arguments) {
  engine();
  const std::int64_t reference = integerField(arguments, "variablesReference", 0, kMostFieldInteger);
  json list;
  if (reference == 1) list = registerVariables();
  else if (reference == 2) list = stackVariables();
  else if (reference == 3) list = memoryBlocks();
  else if (reference == 4) list = labelVariables();
  else if (reference >= 100 && reference < 100 + (kMemorySize + 99) / 100) {
    // References from 100 up stand for blocks of a hundred words: 103 covers addresses from 300.
    // The last block is cut where memory ends.
    const auto first = static_cast<Word>((reference - 100) * 100);
    list = memoryVariables(first, std::min<Word>(100, kMemorySize - first));
  } else {
    throw DapError("no variables with reference " + std::to_string(reference));
  }
  return {{"variables", list}};
}

// acc, pc and sp, a word of memory ("005" or "005 loop") or of the stack
// ("899"); the value is any of the debugger's expressions. Changing the state
// cuts off the run's recorded future.
json DapServer::setVariable(const json& arguments) {
  // Besides checking the phase this ensures that engine_ and program_ exist, so the rest uses them
  // directly.
  requireStopped("change it");
  const std::int64_t reference = integerField(arguments, "variablesReference", 0, kMostFieldInteger);
  const std::string name = stringField(arguments, "name");
  std::string error;
  const std::optional<debugger::Expression> expression =
      debugger::Expression::parse(stringField(arguments, "value"), program_->symbols, error);
  if (!expression) throw DapError(error);
  // The expression is worked out against the present state before anything is changed, so "acc +
  // 1" adds to the old acc and an error leaves the state as it was.
  const std::optional<Word> value = expression->evaluate(engine_->view(), error);
  if (!value) throw DapError(error);
  // Rows that start with an address are found in the Stack scope and in the memory blocks. Labels
  // and the list of blocks are left out, so setting a row there ends in the error at the bottom.
  const bool word = reference == 2 || (reference >= 100 && reference < 100 + (kMemorySize + 99) / 100);
  if (reference == 1 && name == "acc") {
    engine_->setAcc(*value);
    return {{"value", wordText(*value)}};
  }
  if (reference == 1 && (name == "pc" || name == "sp")) {
    // pc has to name a word of memory, while sp may also be kEmptyStack, one more than the highest
    // pc.
    if (name == "pc" ? !inMemory(*value) : (*value < 0 || *value > kEmptyStack))
      throw DapError(name + " must be " + (name == "pc" ? "0..899" : "0..900"));
    if (name == "pc") engine_->setPc(*value);
    else engine_->setSp(*value);
    return {{"value", std::to_string(*value)}};
  }
  auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
  // Accepts exactly three digits, followed by the end or a space: "005 loop" is word 5, "0051" is
  // refused. The digits are checked first, so stoi cannot throw. An address outside memory falls
  // through to the error.
  if (word && name.size() >= 3 && digit(0) && digit(1) && digit(2) && (name.size() == 3 || name[3] == ' ')) {
    const Word address = std::stoi(name.substr(0, 3));
    if (inMemory(address)) {
      engine_->setWord(address, *value);
      return {{"value", memoryWordText(address, *value)}};
    }
  }
  throw DapError("'" + name + "' cannot be set");
}

// Data breakpoints are the engine's watchpoints: on acc, sp, or a word of
// memory ("mem:005"), stopping after a step that changes it.
json DapServer::dataBreakpointInfo(const json& arguments) {
  engine();
  const std::int64_t reference = integerField(arguments, "variablesReference", 0, kMostFieldInteger, 0);
  const std::string name = stringField(arguments, "name");
  std::string id;
  // find_first_not_of gives the first character that is no digit, or npos, which is larger than 3,
  // when there is none. So "005" and "005 loop" both become "mem:005", and "05" does not pass.
  if (reference == 1 && (name == "acc" || name == "sp")) id = name;
  else if ((reference == 2 || reference >= 100) && name.size() >= 3 && name.find_first_not_of("0123456789") >= 3)
    id = "mem:" + name.substr(0, 3);
  // A label in the Labels scope: the word it names.
  else if (const std::optional<Word> at = reference == 4 ? program_->symbols.addressOf(name) : std::nullopt;
           at && inMemory(*at))
    id = "mem:" + tools::threeDigits(*at);
  // A null dataId is the protocol's way to say that the item cannot be watched; it is an answer,
  // not a failed request.
  if (id.empty()) return {{"dataId", nullptr}, {"description", "only acc, sp and words can be watched"}};
  // The id is made from a register's name or an address and not from the engine's numbers, so
  // setDataBreakpoints can read it again in a later session.
  return {{"dataId", id},
          {"description", id.starts_with("mem:") ? "the word at " + id.substr(4) : id},
          {"accessTypes", json::array({"write"})},
          {"canPersist", true}};
}

json DapServer::setDataBreakpoints(const json& arguments) {
  debugger::Engine& e = engine();
  // The request holds the full set of watchpoints, so the old ones are removed before the new ones
  // are added.
  for (int id : watchpoints_) e.deletePoint(id);
  watchpoints_.clear();
  json result = json::array();
  for (const json& b : arrayField(arguments, "breakpoints")) {
    const std::string id = stringField(b, "dataId");
    // 0 means that no watchpoint was made. A word's id must be "mem:" and three digits, 7
    // characters in all; this is checked before stoi because the id comes from the client.
    int point = 0;
    if (id == "acc") point = e.addWatchpoint(debugger::WatchKind::Acc);
    else if (id == "sp") point = e.addWatchpoint(debugger::WatchKind::Sp);
    else if (id.size() == 7 && id.starts_with("mem:") && id.find_first_not_of("0123456789", 4) == std::string::npos &&
             inMemory(std::stoi(id.substr(4))))
      point = e.addWatchpoint(debugger::WatchKind::Word, std::stoi(id.substr(4)));
    if (point == 0) {
      result.push_back({{"verified", false}, {"message", "no such data: " + id}});
      continue;
    }
    watchpoints_.push_back(point);
    result.push_back({{"id", point}, {"verified", true}});
  }
  return {{"breakpoints", result}};
}

json DapServer::evaluateInput(const std::string& text) {
  // Input fixed by the launch was closed there, so a typed line has nowhere to go.
  if (!consoleInput_) throw DapError("the program's input comes from the launch configuration");
  debugger::InputLog& input = engine().input();
  if (input.closed()) throw DapError("the program's input has ended");
  std::string result;
  // The two characters '^' and 'D' as typed, not a control character. After this further lines are
  // refused, because the log is closed.
  if (text == "^D") {
    input.close();
    result = "the input ends here";
  } else {
    input.append(text);
    // The console hands over a line without its newline, so it is added here for the program to
    // read.
    input.append("\n");
    result = "input: " + text;
  }
  if (phase_ == Phase::WaitingForInput) phase_ = Phase::Running;  // a run that waited goes on
  return {{"result", result}, {"variablesReference", 0}};
}

json DapServer::evaluate(const json& arguments) {
  // Fails when nothing is launched, before the text is looked at.
  debugger::Engine& e = engine();
  std::string text = stringField(arguments, "expression");
  const std::string context = stringField(arguments, "context", "");
  if (context == "repl" || context.empty()) {
    // A line typed while the program runs (or waits for input) is its input;
    // while it is stopped, a line is an expression unless it starts with '>'.
    if (!text.empty() && text[0] == '>') return evaluateInput(text.substr(1));
    // This comes before the questions and expressions, so "why" typed during a run is input for
    // the program. "^D" closes the input even while the program is stopped.
    if (running() || text == "^D") return evaluateInput(text);
    // The terminal debugger's questions: why, last, history, goto.
    const std::string_view line = text;
    // With no space this is npos, and substr then takes the whole line as the name.
    const std::size_t space = line.find(' ');
    // A question's name wins over a label of the same name in the console. Hovers and watches come
    // with another context and go straight to the expression, so there the label is found.
    if (const debugger::CommandSpec* spec = debugger::findCommand(line.substr(0, space));
        spec != nullptr && debugger::isQuestion(spec->id))
      return evaluateQuestion(spec->id, space == std::string_view::npos ? std::string_view{} : line.substr(space + 1));
  }
  std::string error;
  const std::optional<debugger::Expression> expression = debugger::Expression::parse(text, program_->symbols, error);
  if (!expression) throw DapError(error);
  // Evaluated against the engine's current view, which during a run is where the last slice left
  // off.
  const std::optional<Word> value = expression->evaluate(e.view(), error);
  if (!value) throw DapError(error);
  std::string result = std::to_string(*value);
  // Hovering a label shows what it labels too.
  if (context == "hover" && program_->symbols.addressOf(text) && inMemory(*value))
    result = addressText(*value) + ": " + memoryWordText(*value, e.state().memory[static_cast<std::size_t>(*value)]);
  return {{"result", result}, {"variablesReference", 0}};
}

// Begins a motion and returns without running a step, so the response to the request leaves before
// any stop can be reported.
void DapServer::startRun(debugger::Motion motion) {
  using debugger::MotionKind;
  // Backward motions are told apart because they remain possible from the end of the run; forward
  // ones have nothing left to execute.
  const bool forward = motion.kind != MotionKind::ReverseContinue && motion.kind != MotionKind::ReverseNext &&
                       motion.kind != MotionKind::Back && motion.kind != MotionKind::Goto;
  // Both tests matter: the engine must be at its end and the user must have been shown it as a
  // stop. The first continue after a halt then closes the session.
  if (engine_->ended() && phase_ == Phase::StoppedAtEnd && forward) {
    // The end was shown as a stop; going on from there ends the session.
    return ended();
  }
  engine_->start(motion);
  phase_ = Phase::Running;
  // A new motion may tell the user once more that the program waits for input.
  waitReported_ = false;
}

json DapServer::continueRequest(const json&) {
  requireStopped("continue");
  startRun({debugger::MotionKind::Continue});
  return {{"allThreadsContinued", true}};
}

json DapServer::stepIn(const json&) {
  requireStopped("step");
  startRun({debugger::MotionKind::Step});
  return nullptr;
}

// Over a Call, until the instruction after it returns (the engine follows
// the depth of the calls).
json DapServer::next(const json&) {
  requireStopped("step");
  startRun({debugger::MotionKind::Next});
  return nullptr;
}

// Until the current subroutine returns; with no Call on the stack, a step.
json DapServer::stepOut(const json&) {
  requireStopped("step");
  startRun({debugger::MotionKind::StepOut});
  return nullptr;
}

json DapServer::stepBack(const json&) {
  requireStopped("step back");
  // ReverseNext is not a forward motion for startRun, so a step back also works after a halt or a
  // fault instead of ending the session.
  startRun({debugger::MotionKind::ReverseNext});
  return nullptr;
}

json DapServer::reverseContinue(const json&) {
  requireStopped("go back");
  startRun({debugger::MotionKind::ReverseContinue});
  return nullptr;
}

json DapServer::pause(const json&) {
  engine();
  // While the program waits for input, work() does nothing, so the motion is cancelled and the
  // stop reported right here. During a run the phase is merely marked, and the next call of work()
  // cancels the motion and reports the stop. In other phases the request succeeds without an
  // effect.
  if (phase_ == Phase::WaitingForInput) {
    engine_->cancelMotion();
    phase_ = Phase::Stopped;
    stopped("pause", "waiting for input");
  } else if (phase_ == Phase::Running) {
    phase_ = Phase::Pausing;
  }
  return nullptr;
}

json DapServer::restart(const json&) {
  debugger::Engine& e = engine();
  // Allowed in any phase, even during a run, since the phase is set anew below.
  e.restart();
  phase_ = Phase::Stopped;
  shown_ = 0;  // the run from the start shows its output again
  output("console", "Restarted.\n");
  // Makes the same choice as configurationDone, so a restarted program stops on entry if the
  // launch asked for it.
  if (stopOnEntry_) stopped("entry");
  else startRun({debugger::MotionKind::Continue});
  return nullptr;
}

json DapServer::disconnect(const json&) {
  // A session that ended() has closed already does not send "terminated" again. done_ is set in
  // either case.
  if (phase_ != Phase::Terminated) {
    phase_ = Phase::Terminated;
    event("terminated");
  }
  done_ = true;
  return nullptr;
}

void DapServer::ended() {
  // Ensures that "exited" and "terminated" go out once, however often the end is reached.
  if (phase_ == Phase::Terminated) return;
  phase_ = Phase::Terminated;
  // The exit code is 0 after a Halt and 1 for any other ending, such as a fault.
  event("exited", {{"exitCode", engine_->halted() ? 0 : 1}});
  event("terminated");
}

// Sends the event alone. phase_ is left to the caller, which sets it first where it has to change.
void DapServer::stopped(const std::string& reason, const std::string& description, json hitIds) {
  json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
  if (!description.empty()) body["description"] = description;
  if (!hitIds.is_null()) body["hitBreakpointIds"] = std::move(hitIds);
  event("stopped", std::move(body));
}

// A slice of the motion under way; the engine keeps where it is between them.
void DapServer::work() {
  // Tested before the Running check below, which would otherwise return and leave the pause
  // unanswered.
  if (phase_ == Phase::Pausing) {
    engine_->cancelMotion();
    phase_ = Phase::Stopped;
    return stopped("pause");
  }
  if (phase_ != Phase::Running) return;
  // Output in this slice starts where the engine's record now ends. After a step back that is
  // before shown_, which is how programOutput recognizes what was shown already.
  echoAt_ = engine_->outputLength();
  // No value means that the slice was used up with the motion unfinished. phase_ stays Running, so
  // the next call goes on from there, and a pause can be handled in between.
  const std::optional<debugger::Stop> stop = engine_->resume(kSlice);
  if (stop) finishRun(*stop);
}

void DapServer::finishRun(const debugger::Stop& stop) {
  using debugger::StopKind;
  if (stop.kind == StopKind::WaitingForInput) {
    // The motion is not over, so no "stopped" event is sent. evaluateInput sets the phase back to
    // Running when a line arrives, and work() resumes the same motion.
    phase_ = Phase::WaitingForInput;
    if (waitReported_) return;  // told once for each motion
    waitReported_ = true;
    output("console",
           "The program waits for input: type a line in the debug console (^D ends the input; "
           "while the program is stopped, a line that starts with > is input).\n");
    return;
  }
  // The usual outcome, set before the switch; the cases for the end of the program replace it.
  phase_ = Phase::Stopped;
  waitReported_ = false;
  // Printed before the stop is reported, whatever its kind, so the user sees why the condition did
  // not decide.
  if (!stop.conditionError.empty()) output("console", "A breakpoint's condition failed: " + stop.conditionError + "\n");
  switch (stop.kind) {
    case StopKind::Breakpoint:
      return stopped(stopReasonOf(stop.point), "", json::array({stop.point}));
    case StopKind::Watchpoint:
      return stopped("data breakpoint",
                     "changed from " + std::to_string(stop.oldValue) + " to " + std::to_string(stop.newValue),
                     json::array({stop.point}));
    case StopKind::Halted:
      // Not yet the end of the session: the client sees an ordinary stop from which it can look
      // around and step back. startRun recognizes this phase when a forward motion is asked for.
      phase_ = Phase::StoppedAtEnd;
      return stopped("halt", "The program halted: continue to end the session, or step back");
    case StopKind::Faulted:
      phase_ = Phase::StoppedAtEnd;
      return stopped("exception", "Fault: " + std::string(faultName(engine_->fault())));
    // Here there is no stop to show first: the session closes at once.
    case StopKind::Ended: return ended();
    case StopKind::OldestStep: return stopped("step", "The oldest step in the history");
    case StopKind::Interrupted:
    case StopKind::RunLimit: return stopped("pause");
    case StopKind::OutputLimit:
    case StopKind::InputLimit: {
      const std::string what = stop.kind == StopKind::OutputLimit ? "output" : "input";
      // The limit is in bytes, and shifting by 20 bits gives MiB: 67108864 would show as 64.
      const std::string text = "The program's " + what + " has reached the " +
                               std::to_string(engine_->keptLimit() >> 20) +
                               " MiB the debugger keeps: step back, or restart";
      output("console", text + ".\n");
      return stopped("pause", text);
    }
    // The kinds not named above are reported as a finished step.
    default: return stopped("step");
  }
}

}  // namespace decmach::servers
