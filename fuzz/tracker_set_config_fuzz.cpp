// Feeds arbitrary bytes to the tracker-set configuration reader. It must
// report every fault as text, never throw or crash, and call a text bad JSON
// exactly when the JSON library would refuse it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tracking/tracker_set_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TrackerSetConfig config = ParseTrackerSetConfig(text);

    const bool reportedNotJson = config.error.rfind("not valid JSON: ", 0) == 0;
    const bool holdsNul = text.find('\0') != std::string::npos;
    if (reportedNotJson != (holdsNul || !nlohmann::json::accept(text, false)))
        __builtin_trap();
    // The fault is one line of the loader's message.
    if (config.error.find('\n') != std::string::npos)
        __builtin_trap();
    // Trackers come only from a document that parsed.
    if (reportedNotJson && !config.trackers.empty())
        __builtin_trap();
    return 0;
}
