// SIGINT, SIGTERM and SIGHUP noted for the message pump.
#include "platform/win32/posix/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/backend.h"

namespace winsys::posix {
namespace {

// Turns a stop signal into a closing window in two steps: the handler stores the signal's number
// in g_stopSignal, and the message pump later collects it through CloseOnStopSignal, where logging
// and window work are allowed. Zero means nothing is pending; a second signal before the pump
// looks replaces the first.
volatile sig_atomic_t g_stopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

extern "C" void NoteStopSignal(int signal) {
  // The handler may interrupt code between a failed call and its look at errno, so errno is put
  // back.
  const int saved = errno;
  g_stopSignal = signal;
  errno = saved;
}

}  // namespace

void CatchStopSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted writes (a capture in progress) go on where they were.
  action.sa_flags = SA_RESTART;
  for (int s : kStopSignals) {
    if (sigaction(s, &action, nullptr) != 0) {
      detail::DebugOutput(std::string("winsys: ") + SignalName(s) + " cannot be caught (" +
                          std::strerror(errno) + "), it ends the program at once\n");
    }
  }
}

void CloseOnStopSignal() {
  const int signal = g_stopSignal;
  // Returning before the reset keeps the signal pending until a window exists.
  if (signal == 0 || detail::InputTarget() == nullptr) return;
  g_stopSignal = 0;
  detail::DebugOutput(std::string("winsys: ") + SignalName(signal) + " received, closing the window\n");
  detail::InputSysCommand(SC_CLOSE);
}

}  // namespace winsys::posix
