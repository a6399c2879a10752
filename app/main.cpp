// The decmach process: takes the program file's name from the first argument
// or from the prompt, loads the program and runs it.
#include <unistd.h>

#include "process/stdout_signals.h"
#include "session/session.h"

int main(int, char** argv) {
  using namespace decmach;
  // Static: the signal handler and the end of the process may still reach
  // its output.
  static Session session(SessionInput::descriptor(STDIN_FILENO),
                         SessionOutput::descriptor(STDOUT_FILENO));
  deliverOutputOnSignals(session.output());
  session.startUp(argv[0] != nullptr ? argv[1] : nullptr);
  session.run();
  return session.exitStatus();
}
