#pragma once

#include <Eigen/Core>

#include "body/pose.h"
#include "tracking/tracker_slots.h"

// The rest-pose places of the left leg's joints; both legs' tracker offsets
// are measured from them.
struct LegRestPositions {
    Eigen::Vector3d hip = Eigen::Vector3d::Zero();
    Eigen::Vector3d knee = Eigen::Vector3d::Zero();
    Eigen::Vector3d ankle = Eigen::Vector3d::Zero();
};

// Where the slot's tracker sits on its bound joint before calibration, as
// the slot table describes it.
Pose InitialSlotOffset(const TrackerSlot& slot, const LegRestPositions& leftLeg);
