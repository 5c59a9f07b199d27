#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "tracking/orientation_snapshot.h"
#include "tracking/tracker.h"

// Calibration angles outside this range (10 to 120 degrees) are reported as
// implausible; the offset is still written when it can be formed.
constexpr double kMinPlausibleCalibrationAngle = 0.17453292519943295;
constexpr double kMaxPlausibleCalibrationAngle = 2.0943951023931953;

enum class OffsetRotationStatus {
    Solved,
    NotFinite,    // a snapshot holds a zero or non-finite quaternion
    NoAxis,       // the tracker hardly turned between the two poses
    AxisAlongUp,  // it turned about the vertical, which leaves its forward axis open
};

struct OffsetRotationSolution {
    OffsetRotationStatus status = OffsetRotationStatus::NotFinite;
    double theta = 0.0;  // radians, 0 to pi
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // rows d, e, u; valid only when Solved
};

// How a tracker sits on its segment, from its orientations at the T-pose and
// the S-pose: the rows of the result are the segment's forward (d), lateral
// (e) and up (u) axes seen in the tracker's frame. u is the vertical at the
// T-pose; e is the axis the segment turned about between the poses, laid
// perpendicular to u. The leg slots 4 and 5 bend the other way in the S-pose,
// so their axis is negated. The turn is taken with w >= 0: q and -q are the
// same orientation, and the sign a tracker happened to send must not flip
// the axis.
OffsetRotationSolution SolveOffsetRotation(int slotId, const Eigen::Quaterniond& tPose, const Eigen::Quaterniond& sPose);

// Replaces `target` with the newest orientation of every tracker that has
// one (slot 0 included), printing each one's yaw in degrees.
void RecordOrientations(const TrackerMap& trackers, OrientationSnapshot& target);

// Writes the offset rotation of every body tracker present in both
// snapshots, keeping each offset's translation, and prints each result and
// "Calibrate Success!". A tracker whose rotation gives no sound offset keeps
// its previous one, with a line on standard error. Slot 0's offset (the
// headset in the head frame) is never touched.
void CalibrateTrackerOffsets(TrackerMap& trackers, const OrientationSnapshot& tPose, const OrientationSnapshot& sPose);
