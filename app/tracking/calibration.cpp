/*
 * Keeps the two pose snapshots and flags. Calibrate solves offsets only after both SetTPose and
 * SetSPose have run, in either order. Adopt skips both poses.
 */
#include "tracking/calibration.h"

#include <iostream>

#include "tracking/body_heading.h"
#include "tracking/tracker_calibration.h"
#include "tracking/tracker_slots.h"

void Calibration::SetTPose(const TrackerMap& trackers) {
    std::cout << "Set T-Pose!\n";
    RecordOrientations(trackers, tPoseOrientations);
    // at() throws when the map has no headset slot. tPoseSet becomes true even when the heading
    // was kept.
    UpdateBodyHeading(*trackers.at(HeadsetSlotId()), R_W_body);
    tPoseSet = true;
}

void Calibration::SetSPose(const TrackerMap& trackers) {
    std::cout << "Set S-Pose!\n";
    RecordOrientations(trackers, sPoseOrientations);
    sPoseSet = true;
}

bool Calibration::Calibrate(TrackerMap& trackers) {
    if (!tPoseSet || !sPoseSet)
        return false;
    CalibrateTrackerOffsets(trackers, tPoseOrientations, sPoseOrientations);
    calibrated = true;
    return true;
}

// Leaves tPoseSet and sPoseSet as they were, so IsTPoseSet can be false while IsCalibrated is
// true.
void Calibration::Adopt(const OrientationSnapshot& tPose) {
    tPoseOrientations = tPose;
    calibrated = true;
}
