#include "tracking/tracker_set.h"

#include <exception>
#include <iostream>

#include "console/console_text.h"
#include "console/end_process.h"
#include "files/input_file.h"
#include "tracking/tracker_set_config.h"

TrackerSet::TrackerSet(const std::string& skeletonPath, const std::string& configPath) {
    // The skeleton ends the process itself on the faults it knows; what the
    // JSON library raises while it reads (invalid JSON, values of the wrong
    // type) and a joint left without a parent come here, and stop the set
    // just the same instead of leaving as an uncaught exception.
    try {
        skeleton = std::make_shared<Skeleton>(skeletonPath);
    } catch (const std::exception& e) {
        EndProcess(std::cerr, "failed to read skeleton config: " + skeletonPath + ": " + e.what() + "\n", -1);
    }

    WriteWholeFlushed(std::cout, "Set up trackers ...\n");

    // A folder opens but cannot be read; it ends the set like a missing file.
    std::string text;
    if (!ReadRegularFile(configPath, text))
        EndProcess(std::cerr, "failed to open file: " + configPath + "\n", -1);

    const TrackerSetConfig config = ParseTrackerSetConfig(text);
    // The well-formed trackers ahead of a fault are set up and printed
    // first, so the output shows how far the file was good.
    for (const TrackerSetEntry& entry : config.trackers) {
        auto tracker = std::make_shared<Tracker>(entry.name);
        const auto joint = skeleton->joints.find(entry.bindingJoint);
        if (joint == skeleton->joints.end())
            EndProcess(std::cerr, "can't find the biding joint: " + entry.bindingJoint + "\n", -1);
        tracker->SetBindingJoint(joint->second);
        trackers.push_back(tracker);
        tracker->Print();
    }
    if (!config.error.empty())
        EndProcess(std::cerr, "failed to read tracker set config: " + configPath + ": " + config.error + "\n", -1);
}

bool TrackerSet::PushImuData(const std::vector<ImuData>& samples) {
    if (samples.size() != trackers.size()) {
        WriteWholeFlushed(std::cerr, "number of input imus != number of trackers!\n");
        return false;
    }
    for (size_t i = 0; i < samples.size(); ++i)
        trackers[i]->PushImuData(samples[i]);
    return true;
}

void TrackerSet::UpdateJoints() {
    // Nothing moves the joints from the trackers yet; the walk only takes
    // and drops a reference to each bound joint.
    for (const std::shared_ptr<Tracker>& tracker : trackers) {
        const std::shared_ptr<Joint> joint = tracker->GetBindingJoint();
        (void)joint;
    }
}
