#include "loader/load_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "streams/fd_streams.h"
#include "streams/text_readers.h"

namespace decmach {

Word digitsToAddress(char f, char s, char t) {
  const auto code = [](char c) { return static_cast<Word>(static_cast<std::int8_t>(c)) - '0'; };
  return 100 * code(f) + 10 * code(s) + code(t);
}

namespace {

void reportCouldNotOpen(OutputBuffer& out) {
  out.write("Could not open file.\n");
  out.flush();
}

void reportBadRecord(OutputBuffer& out, const char* what, std::uint64_t line) {
  out.write("Bad ");
  out.write(what);
  out.write(" in file at line ");
  out.write(std::to_string(line));
  out.write(".\n");
  out.flush();
}

// Closes the descriptor whichever way loading ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

LoadResult loadProgramText(MachineState& state, CharSource& fin, OutputBuffer& out) {
  Word content = 0;
  int f = fin.get();
  for (;;) {
    // The line of the record's first character, for the messages.
    const std::uint64_t line = fin.lineFeedsTaken() + (f == '\n' ? 0 : 1);
    const int s = fin.get();
    const int t = fin.get();
    fin.get();  // two separators, whatever they are
    fin.get();
    const bool valueRead = readDecimal(fin, content);
    // A record cut short by the end of the file is dropped without a word.
    if (!valueRead && fin.atEnd()) return LoadResult::Loaded;
    const Word address =
        digitsToAddress(static_cast<char>(f), static_cast<char>(s), static_cast<char>(t));
    if (!inMemory(address)) {
      reportBadRecord(out, "address", line);
      return LoadResult::BadRecord;
    }
    if (!valueRead) {
      reportBadRecord(out, "value", line);
      return LoadResult::BadRecord;
    }
    state.memory[static_cast<std::size_t>(address)] = content;
    if (fin.atEnd()) return LoadResult::Loaded;  // the value ran up to the end
    fin.get();                                   // the line end, whatever it is
    f = fin.get();
    if (!fin.good() || f == '*') return LoadResult::Loaded;
  }
}

LoadResult loadProgram(MachineState& state, const std::string& name, OutputBuffer& out) {
  OpenFile file;
  struct stat info {};
  if (!name.empty()) file.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    reportCouldNotOpen(out);
    return LoadResult::CouldNotOpen;
  }
  FdReader reader(file.fd);
  return loadProgramFrom(state, reader, out);
}

LoadResult loadProgramFrom(MachineState& state, ByteReader& reader, OutputBuffer& out) {
  CharSource fin(reader, LineEnds::Text);
  const LoadResult result = loadProgramText(state, fin, out);
  if (result == LoadResult::BadRecord || !reader.readFailed()) return result;
  state.memory.fill(0);
  reportCouldNotOpen(out);
  return LoadResult::CouldNotOpen;
}

}  // namespace decmach
