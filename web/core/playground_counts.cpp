// The heat map's counts: the run again from its start to the step the page
// is at, in a session of its own, with the counting observer. The counting
// run is kept: while the page's run only goes forward over the same program
// and input, it goes on from where it was (a Step costs a step); after Back,
// a reset or other input it starts again.
#include <memory>

#include "analysis/run_counts.h"
#include "session/observed_run.h"
#include "web/core/playground.h"

namespace decmach::web {

struct Playground::CountingRun {
  MemoryImage image{};
  std::string input;
  std::unique_ptr<Session> session;
  analysis::RunCounts counts;
  std::unique_ptr<analysis::CountingObserver> counter;
};

std::vector<std::uint64_t> Playground::countsSoFar() const {
  CountingRun* run = counting_.get();
  const bool goesOn = run != nullptr && run->image == image_ && run->input == input_ && run->session->steps() <= steps();
  if (!goesOn) {
    counting_ = std::make_shared<CountingRun>();
    run = counting_.get();
    run->image = image_;
    run->input = input_;
    // Every read up to this step was complete with the input sent, so the
    // input as a closed file reads the same bytes.
    run->session = std::make_unique<Session>(SessionInput::bytes(input_), SessionOutput::discard());
    run->session->machine().memory = image_;
    run->counter = std::make_unique<analysis::CountingObserver>(run->session->machine(), run->counts);
  }
  if (steps() > run->session->steps()) run->session->runObservedBy(*run->counter, steps() - run->session->steps());
  return {run->counts.perAddress.begin(), run->counts.perAddress.end()};
}

}  // namespace decmach::web
