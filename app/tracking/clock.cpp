#include "tracking/clock.h"

#include <atomic>
#include <chrono>

static std::atomic<bool> g_TestClockOn{false};
static std::atomic<double> g_TestClockSeconds{0.0};

double NowSeconds() {
    if (g_TestClockOn.load())
        return g_TestClockSeconds.load();
    // Whole microseconds first (duration_cast truncates), so two readings in
    // the same microsecond compare equal on every platform.
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    return static_cast<double>(micros) * 1e-6;
}

void SetTestClock(double seconds) {
    g_TestClockSeconds.store(seconds);
    g_TestClockOn.store(true);
}

void AdvanceTestClock(double seconds) {
    // Only the test thread moves the clock, so load-then-store is enough.
    g_TestClockSeconds.store(g_TestClockSeconds.load() + seconds);
    g_TestClockOn.store(true);
}

void UseSteadyClock() { g_TestClockOn.store(false); }
