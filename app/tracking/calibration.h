#pragma once

#include <Eigen/Core>

#include "tracking/orientation_snapshot.h"
#include "tracking/tracker.h"

// What the calibration actions gather over a session: the T-pose and S-pose
// snapshots, whether each was taken, whether the offsets have been solved,
// and the body heading taken at the T-pose. Main thread only.
class Calibration {
public:
    // Prints "Set T-Pose!", snapshots every tracker's orientation and takes
    // the body heading from the headset; without a usable headset pose the
    // heading keeps its value.
    void SetTPose(const TrackerMap& trackers);
    // Prints "Set S-Pose!" and snapshots every tracker's orientation.
    void SetSPose(const TrackerMap& trackers);
    // With both snapshots taken, solves the body trackers' offsets and counts
    // as calibrated; false, and nothing done, before that.
    bool Calibrate(TrackerMap& trackers);
    // Counts as calibrated against `tPose`, with the heading and the
    // trackers' offsets as they stand: for runs that start from a known
    // state rather than from the two poses (benchmarks, tests).
    void Adopt(const OrientationSnapshot& tPose);

    // References, because the panel reads them while its own buttons change
    // them within one frame.
    const bool& IsTPoseSet() const { return tPoseSet; }
    const bool& IsSPoseSet() const { return sPoseSet; }
    bool IsCalibrated() const { return calibrated; }
    const OrientationSnapshot& GetTPoseOrientations() const { return tPoseOrientations; }
    const OrientationSnapshot& GetSPoseOrientations() const { return sPoseOrientations; }
    // R_W_body: the body heading frame in the world.
    const Eigen::Matrix3d& GetBodyHeading() const { return R_W_body; }

private:
    OrientationSnapshot tPoseOrientations;
    OrientationSnapshot sPoseOrientations;
    bool tPoseSet = false;
    bool sPoseSet = false;
    bool calibrated = false;
    Eigen::Matrix3d R_W_body = Eigen::Matrix3d::Identity();
};
