#pragma once

#include <string>
#include <vector>

// One tracker of a tracker-set configuration: its name and the name of the
// skeleton joint it is bound to.
struct TrackerSetEntry {
    std::string name;
    std::string bindingJoint;
};

// A tracker-set configuration document ({"trackers": [{"name": ...,
// "binding_joint": ...}, ...]}) as far as it could be read.
struct TrackerSetConfig {
    // The well-formed trackers in document order, up to the first fault.
    std::vector<TrackerSetEntry> trackers;
    // Empty when the whole document was read; otherwise what is wrong with
    // it, one line without a line end.
    std::string error;
};

// Reads the text of a tracker-set configuration. Never ends the process and
// never throws for any input, so the loader decides what a fault costs and
// a fuzzer can feed it anything. The trackers before a faulty element are
// kept: the loader sets those up before it stops, as it would have reading
// element by element.
TrackerSetConfig ParseTrackerSetConfig(const std::string& text);
