#pragma once

#include <optional>

#include <Eigen/Core>

#include "tracking/orientation_snapshot.h"
#include "body/skeleton.h"
#include "tracking/tracker.h"
#include "tracking/tracker_samples.h"

// The headset's pose for this frame: present when slot 0 is active and has a
// pose. Read once per frame so the headset mesh and the solve agree.
std::optional<DevicePoseSample> ReadHeadsetSample(Tracker& headsetTracker);

// Global rotation of every joint bound to an active body tracker, from the
// tracker's turn since its T-pose snapshot: R_W_body * B * R_delta * B^T,
// with B the tracker's offset rotation. The headset slot takes no part.
JointRotationMap SolveJointRotations(const TrackerMap& trackers, const OrientationSnapshot& tPose, const Eigen::Matrix3d& R_W_body);

// Hands the rotations to the skeleton. With a headset pose, the joint bound
// to the headset first takes the head's rotation (headset pose times the
// inverse of that slot's offset), and after the rotations the whole skeleton
// moves so that joint sits at the head position. Without a headset joint the
// head step is left out.
void DriveSkeleton(Skeleton& skeleton, const Tracker& headsetTracker, const std::optional<DevicePoseSample>& headset, JointRotationMap rotations);

// One frame's solve and drive, as the per-frame callback runs it once the
// system is calibrated.
void SolveAndDriveSkeleton(Skeleton& skeleton, const TrackerMap& trackers, const OrientationSnapshot& tPose, const Eigen::Matrix3d& R_W_body, const std::optional<DevicePoseSample>& headset);
