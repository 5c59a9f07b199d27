/*
 * Keeps the first X protocol error of each watched connection instead of Xlib's single
 * process-wide handler. WatchErrors installs KeepOrPassOn once and registers the connection with
 * code 0; the handler records the first code on a registered connection and forwards errors on
 * other connections to the handler installed before. TakeError syncs, then reads and resets the
 * code; one mutex guards all state.
 */
#include "debug_window/x_errors.h"

#include <map>
#include <mutex>

namespace debug_window {

namespace {

std::mutex errorsMutex;
std::map<::Display*, int> firstErrors;  // watched connections
XErrorHandler previousHandler = nullptr;
std::once_flag installOnce;

int KeepOrPassOn(::Display* display, XErrorEvent* event) {
    XErrorHandler passOn = nullptr;
    {
        std::lock_guard<std::mutex> lock(errorsMutex);
        auto found = firstErrors.find(display);
        if (found != firstErrors.end()) {
            // Later errors are dropped until TakeError resets the code.
            if (found->second == 0)
                found->second = event->error_code;
            return 0;
        }
        passOn = previousHandler;
    }
    return passOn != nullptr ? passOn(display, event) : 0;
}

}  // namespace

void WatchErrors(::Display* display) {
    std::call_once(installOnce, [] {
        XErrorHandler previous = XSetErrorHandler(KeepOrPassOn);
        std::lock_guard<std::mutex> lock(errorsMutex);
        previousHandler = previous;
    });
    std::lock_guard<std::mutex> lock(errorsMutex);
    firstErrors[display] = 0;
}

void StopWatchingErrors(::Display* display) {
    std::lock_guard<std::mutex> lock(errorsMutex);
    firstErrors.erase(display);
}

int TakeError(::Display* display) {
    XSync(display, False);
    std::lock_guard<std::mutex> lock(errorsMutex);
    auto found = firstErrors.find(display);
    if (found == firstErrors.end())
        return 0;
    const int code = found->second;
    found->second = 0;
    return code;
}

}  // namespace debug_window
