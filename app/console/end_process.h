#pragma once

#include <functional>
#include <iosfwd>
#include <string>

// The one way the program ends on an error it cannot go on from (a broken
// configuration, a socket that cannot be used, a missing run-time file).
// Writes `message` as given to `stream`, flushes it and standard output,
// runs the registered releases (newest first) and exits with `status`.
[[noreturn]] void EndProcess(std::ostream& stream, const std::string& message, int status);

// Something that must not be lost when the process ends that way, such as a
// log file still draining on its own thread. Returns a handle for removal;
// an owner removes its release before the resource it flushes goes away.
int AddEndProcessRelease(std::function<void()> release);
void RemoveEndProcessRelease(int handle);
