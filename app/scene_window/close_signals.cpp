#include "scene_window/close_signals.h"

#include <atomic>
#include <csignal>
#include <cstdint>

#include <signal.h>
#include <time.h>

namespace scene {

namespace {

std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");
std::atomic<std::int64_t> pendingSinceNanoseconds{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the handler needs a lock-free time");

// A repeat this soon is the same request delivered twice (timeout(1) and
// kill(1) on a process group signal the program and its group), not a user
// insisting.
constexpr std::int64_t kRepeatGraceNanoseconds = 1000000000;

std::int64_t MonotonicNanoseconds() {
    // clock_gettime is async-signal-safe.
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool installed = false;
struct sigaction previousInterrupt;
struct sigaction previousTerminate;

void OnCloseSignal(int signalNumber) {
    const std::int64_t now = MonotonicNanoseconds();
    if (pendingSignal.exchange(signalNumber) == 0) {
        pendingSinceNanoseconds.store(now);
        return;
    }
    // Asked again a while after the first request: the program is not
    // reaching the window loop, so let the signal do what it does by default.
    if (now - pendingSinceNanoseconds.load() >= kRepeatGraceNanoseconds) {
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
