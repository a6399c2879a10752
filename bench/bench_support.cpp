/*
 * Feeds program text held in memory through the loader, whose messages go to a sink that drops
 * them, and reads whole files in binary so their bytes stay unchanged.
 */
#include "bench/bench_support.h"

#include <fstream>
#include <sstream>

#include "loader/load_program.h"

namespace decmach::bench {

bool loadText(MachineState& state, const std::string& text) {
  MemoryReader reader(text);
  CharSource fin(reader, LineEnds::Text);
  DiscardWriter sink;
  OutputBuffer messages(sink);
  return loadProgramText(state, fin, messages) == LoadResult::Loaded;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace decmach::bench
