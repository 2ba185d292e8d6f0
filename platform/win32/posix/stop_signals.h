// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP), for the
// backends that run on POSIX systems. A handler only notes the signal; the
// backend's message pump closes the window when it sees the note, so that
// the program ends as it does when the user closes it.
#pragma once

namespace winsys::posix {

// Installs the handlers (once per process; later calls do nothing). A
// signal that cannot be caught is logged and keeps its default action.
void CatchStopSignals();

// For a backend's PumpInput outside message boxes: after a stop signal, the
// window that takes input gets the close box's command (WM_SYSCOMMAND
// SC_CLOSE) and the signal is logged. Without a window the signal waits.
void CloseOnStopSignal();

}  // namespace winsys::posix
