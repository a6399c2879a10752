// Windows: the console's control events (Ctrl-C, Ctrl-Break, the console
// window closed, logging off, shutting down) take the place of the ending
// signals. The system calls the handler in a thread of its own; the pending
// output is written from there while the main thread is held, and the process
// ends with the status of a run ended by Ctrl-C (0xC000013A). The deadline
// and the flush that holds back the ending are as on POSIX systems.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>

#include "process/stdout_signals.h"

namespace decmach {

namespace {

constexpr UINT kEndedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

OutputBuffer* pendingOutput = nullptr;
std::atomic<bool> handlerEnds{true};
std::atomic<int> endingSignal{0};
// Held by a flush while it hands the buffer to the descriptor: the handler
// never writes bytes that the flush is writing too.
std::timed_mutex flushing;
HANDLE mainThread = nullptr;

[[noreturn]] void endNow() { ExitProcess(kEndedStatus); }

void writePending() {
  if (pendingOutput == nullptr) return;
  const auto text = pendingOutput->pending();
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD wrote = 0;
    const DWORD piece = left < 1u << 30 ? static_cast<DWORD>(left) : 1u << 30;
    if (!WriteFile(out, p, piece, &wrote, nullptr) || wrote == 0) break;
    p += wrote;
    left -= wrote;
  }
}

// Ends the process once the deadline has passed, whatever still holds it.
DWORD WINAPI endAtDeadline(LPVOID) {
  Sleep(kEndingDeadlineSeconds * 1000);
  if (!handlerEnds && flushing.try_lock()) {
    // The front end did not get to its safe point: its output goes out as
    // it is, within one more second.
    if (mainThread != nullptr) SuspendThread(mainThread);
    const HANDLE last = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
      Sleep(1000);
      endNow();
    }, nullptr, 0, nullptr);
    static_cast<void>(last);
    writePending();
  }
  endNow();
}

BOOL WINAPI onControlEvent(DWORD) {
  if (endingSignal.exchange(SIGINT) != 0) endNow();  // a second one ends at once
  CreateThread(nullptr, 0, endAtDeadline, nullptr, 0, nullptr);
  if (!handlerEnds) return TRUE;  // noted: the front end ends at a safe point
  // When a flush is under way, it ends the process once it is done (or the
  // deadline does).
  if (!flushing.try_lock_for(std::chrono::seconds(kEndingDeadlineSeconds))) {
    Sleep(INFINITE);
  }
  if (mainThread != nullptr) SuspendThread(mainThread);
  writePending();
  endNow();
}

class DeferEndingEvents : public FlushGuard {
 public:
  void enter() override { flushing.lock(); }
  void leave() override {
    flushing.unlock();
    if (handlerEnds && endingSignal != 0) {
      // The handler writes what is left and ends the process.
      Sleep(INFINITE);
    }
  }
};

DeferEndingEvents deferDuringFlush;

void install(OutputBuffer& out, bool handlerEndsTheProcess) {
  pendingOutput = &out;
  handlerEnds = handlerEndsTheProcess;
  out.setFlushGuard(&deferDuringFlush);
  if (mainThread == nullptr)
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  // A closed pipe or a full disk is a failed write here already: nothing to
  // ignore. Ctrl-C stays ignored when whoever started us ignored it.
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

}  // namespace

void deliverOutputOnSignals(OutputBuffer& out) { install(out, true); }

void noteEndingSignals(OutputBuffer& out) { install(out, false); }

int endingSignalReceived() { return endingSignal; }

void endBySignal(int) { endNow(); }

}  // namespace decmach
