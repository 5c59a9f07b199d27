#pragma once

namespace scene {

// SIGINT and SIGTERM ask the window to close, the way its close button
// does, so that Ctrl+C in the console shuts the program down in order.
// A second signal while the first is still pending ends the process the
// usual way, so a program stuck outside the window loop can still be
// interrupted.
void InstallCloseSignalHandlers();
void RestoreCloseSignalHandlers();
bool IsCloseSignalPending();
// Called once the window loop has acted on the signal.
void ClearCloseSignal();

}  // namespace scene
