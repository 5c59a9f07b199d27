#pragma once

#include <memory>
#include <string>
#include <vector>

#include "body/imu_data.h"
#include "body/skeleton.h"
#include "tracking/tracker.h"

// A skeleton and the trackers bound to its joints, both read from files:
// the file-driven counterpart of the server's fixed slot tables. Complete
// when the constructor returns; a configuration it cannot use ends the
// process with exit code -1 after a message on standard error.
class TrackerSet {
public:
    TrackerSet(const std::string& skeletonPath, const std::string& configPath);

    // Hands the i-th sample to the i-th tracker. False, with a message on
    // standard error and nothing handed on, when the counts differ.
    bool PushImuData(const std::vector<ImuData>& samples);

    // Visits the bound joint of every tracker; changes nothing.
    void UpdateJoints();

    std::shared_ptr<Skeleton> skeleton;
    std::vector<std::shared_ptr<Tracker>> trackers;
};
