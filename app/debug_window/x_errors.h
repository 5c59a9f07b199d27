#pragma once

// Xlib reports protocol errors through one handler for the whole process,
// and its default handler ends the process. The debug windows' connections
// must not: their errors are kept here, per connection, for the window to
// check, while errors on other connections (the main window's) still go to
// the handler that was installed before ours.

#include <X11/Xlib.h>

namespace debug_window {

// Installs the shared handler once and starts keeping the errors of this
// connection.
void WatchErrors(::Display* display);
void StopWatchingErrors(::Display* display);
// The first error code kept for the connection since the last call, or 0;
// waits for the server to answer every request sent so far.
int TakeError(::Display* display);

}  // namespace debug_window
