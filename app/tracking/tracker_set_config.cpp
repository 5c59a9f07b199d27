#include "tracking/tracker_set_config.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

// Reads one member of an element into `out`; returns the fault, or "".
std::string ReadStringMember(const json& element, const char* key, const std::string& where, std::string& out) {
    const auto it = element.find(key);
    if (it == element.end())
        return where + " lacks \"" + key + "\"";
    if (!it->is_string())
        return where + ": \"" + key + "\" must be a string, found " + it->type_name();
    out = it->get<std::string>();
    return std::string();
}

// Appends the element to `config` when it is well formed; returns the fault, or "".
std::string ReadEntry(const json& element, const std::string& where, TrackerSetConfig& config) {
    if (!element.is_object())
        return where + " must be an object, found " + element.type_name();
    TrackerSetEntry entry;
    std::string fault = ReadStringMember(element, "name", where, entry.name);
    if (fault.empty())
        fault = ReadStringMember(element, "binding_joint", where, entry.bindingJoint);
    if (fault.empty())
        config.trackers.push_back(std::move(entry));
    return fault;
}

}  // namespace

TrackerSetConfig ParseTrackerSetConfig(const std::string& text) {
    TrackerSetConfig config;
    // The JSON library takes a NUL byte for the end of its input, so a file
    // with one would pass on whatever precedes it and silently drop the rest.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        config.error = "not valid JSON: a NUL byte at offset " + std::to_string(nul);
        return config;
    }
    json document;
    try {
        // Comments are refused like in the skeleton configuration, so both
        // files follow one rule.
        document = json::parse(text, nullptr, true, false);
    } catch (const json::exception& e) {
        // Parse errors and numbers too large for a double (out_of_range 406).
        config.error = std::string("not valid JSON: ") + e.what();
        return config;
    }

    // A null document and a missing or null "trackers" describe an empty set.
    if (document.is_null())
        return config;
    if (!document.is_object()) {
        config.error = std::string("the document must be an object, found ") + document.type_name();
        return config;
    }
    const auto trackers = document.find("trackers");
    if (trackers == document.end() || trackers->is_null())
        return config;

    if (trackers->is_array()) {
        size_t index = 0;
        for (const json& element : *trackers) {
            config.error = ReadEntry(element, "\"trackers\" element " + std::to_string(index), config);
            if (!config.error.empty())
                return config;
            ++index;
        }
    } else if (trackers->is_object()) {
        // An object stands for the list of its member values, in the key
        // order the JSON library keeps (ascending).
        for (const auto& member : trackers->items()) {
            // The key is written as JSON, so a line end in it stays escaped.
            config.error = ReadEntry(member.value(), "\"trackers\" member " + json(member.key()).dump(), config);
            if (!config.error.empty())
                return config;
        }
    } else {
        config.error = std::string("\"trackers\" must be an array or an object, found ") + trackers->type_name();
    }
    return config;
}
