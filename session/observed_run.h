// Session::runObservedBy: a run with an observer whose calls are made
// directly. Included only where such a run is made, so that the loop is
// compiled with the observer there and nowhere else.
#pragma once

#include "session/session.h"
#include "session/session_watch.h"

namespace decmach {

namespace detail {

template <class Observer>
struct DirectCheck {
  Observer* observer;
  // Qualified calls: never through the virtual table.
  bool beforeStep(Word pc) { return observer->Observer::beforeStep(pc); }
  void afterStep(Word at, Word acc, Word sp) { observer->Observer::afterStep(at, acc, sp); }
};

}  // namespace detail

template <class Observer>
Stop Session::runObservedBy(Observer& observer, std::uint64_t budget) {
  return runWith(detail::DirectCheck<Observer>{&observer}, budget);
}

}  // namespace decmach
