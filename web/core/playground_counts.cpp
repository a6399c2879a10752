// The heat map's counts: the run again from its start to the step the page
// is at, in a session of its own, with the counting observer.
#include <memory>

#include "analysis/run_counts.h"
#include "session/observed_run.h"
#include "web/core/playground.h"

namespace decmach::web {

std::vector<std::uint64_t> Playground::countsSoFar() const {
  // Every read up to this step was complete with the input sent, so the
  // input as a closed file reads the same bytes.
  auto session = std::make_unique<Session>(SessionInput::bytes(input_), SessionOutput::discard());
  session->machine().memory = image_;
  auto counts = std::make_unique<analysis::RunCounts>();
  analysis::CountingObserver counter(session->machine(), *counts);
  if (steps() > 0) session->runObservedBy(counter, steps());
  return {counts->perAddress.begin(), counts->perAddress.end()};
}

}  // namespace decmach::web
