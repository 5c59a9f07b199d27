/*
 * Keeps a process-wide list of release callbacks, guarded by a mutex and keyed by increasing
 * handles, and ends the process after writing a message and running them. Registration and removal
 * may come from any thread. EndProcess empties the list before calling anything, so each release
 * runs at most once, newest first, and one added during that run is never called.
 */
#include "console/end_process.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "console/console_text.h"

namespace {

struct Release {
    int handle;
    std::function<void()> run;
};

std::mutex releasesMutex;
std::vector<Release> releases;
// Starts at 1 and each registration takes the next value, so live handles are distinct.
int nextHandle = 1;

}  // namespace

int AddEndProcessRelease(std::function<void()> release) {
    std::lock_guard<std::mutex> lock(releasesMutex);
    const int handle = nextHandle++;
    releases.push_back({handle, std::move(release)});
    return handle;
}

void RemoveEndProcessRelease(int handle) {
    std::lock_guard<std::mutex> lock(releasesMutex);
    for (auto it = releases.begin(); it != releases.end(); ++it) {
        if (it->handle == handle) {
            releases.erase(it);
            return;
        }
    }
}

void EndProcess(std::ostream& stream, const std::string& message, int status) {
    WriteWholeFlushed(stream, message);
    std::cout.flush();
    // Taken out under the lock but run outside it: a release may itself
    // remove its registration (an owner torn down by it).
    std::vector<Release> pending;
    {
        std::lock_guard<std::mutex> lock(releasesMutex);
        pending.swap(releases);
    }
    // Reverse order, so the latest registration is released first.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        it->run();
    std::exit(status);
}
