#include "close_signals.h"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace scene {

namespace {

std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

bool installed = false;
struct sigaction previousInterrupt;
struct sigaction previousTerminate;

void OnCloseSignal(int signalNumber) {
    if (pendingSignal.exchange(signalNumber) != 0) {
        // Asked twice: the program is not reaching the window loop, so let
        // the signal do what it does by default.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }
}

}  // namespace

void InstallCloseSignalHandlers() {
    if (installed)
        return;
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
    installed = true;
}

void RestoreCloseSignalHandlers() {
    if (!installed)
        return;
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    installed = false;
    pendingSignal.store(0);
}

bool IsCloseSignalPending() {
    return pendingSignal.load() != 0;
}

void ClearCloseSignal() {
    pendingSignal.store(0);
}

}  // namespace scene
