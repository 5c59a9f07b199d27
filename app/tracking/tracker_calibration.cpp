/*
 * Turns two orientation snapshots into body-tracker offset rotations. RecordOrientations fills a
 * snapshot from each tracker's newest orientation. Once both poses exist, CalibrateTrackerOffsets
 * asks SolveOffsetRotation about every slot present in both and writes the rotation into that
 * tracker's offset.
 */
#include "tracking/tracker_calibration.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <Eigen/LU>

#include "body/euler_angles.h"
#include "console/console_text.h"
#include "tracking/relative_rotation.h"
#include "tracking/tracker_slots.h"

// sin(theta / 2) below this (a turn of about 0.0001 degrees) leaves the axis
// to rounding; the same bound tells an axis from the vertical.
static const double kMinAxisSine = 1e-6;

OffsetRotationSolution SolveOffsetRotation(int slotId, const Eigen::Quaterniond& tPose, const Eigen::Quaterniond& sPose) {
    OffsetRotationSolution solution;

    Eigen::Quaterniond delta = RelativeRotation(tPose, sPose);
    // This keeps the turn at most pi; e.g. w = -0.9 becomes 0.9, theta about 52 degrees rather
    // than 308.
    if (delta.w() < 0.0)
        delta.coeffs() = -delta.coeffs();
    const double norm = delta.norm();
    // A zero or non-finite snapshot leaves delta zero or NaN, and the default status NotFinite is
    // returned; the negated test also rejects NaN.
    if (!std::isfinite(norm) || !(norm > 0.0))
        return solution;
    delta.coeffs() /= norm;

    // min keeps acos defined when rounding leaves w a hair above 1.
    solution.theta = 2.0 * std::acos(std::min(delta.w(), 1.0));

    const Eigen::Vector3d turn = delta.vec();
    const double axisSine = turn.norm();
    // The vector part's length is sin(theta / 2); a 90 degree turn gives about 0.707.
    if (axisSine < kMinAxisSine) {
        solution.status = OffsetRotationStatus::NoAxis;
        return solution;
    }
    Eigen::Vector3d axis = turn / axisSine;
    const TrackerSlot* slot = FindTrackerSlot(slotId);
    // A slot missing from the table keeps its axis unflipped.
    if (slot != nullptr)
        axis *= slot->legAxisSign;

    const Eigen::Matrix3d R_T = tPose.normalized().toRotationMatrix();
    // R_T takes tracker coordinates to world ones, so its inverse gives world Z in the tracker's
    // T-pose frame.
    const Eigen::Vector3d up = R_T.inverse() * Eigen::Vector3d::UnitZ();

    Eigen::Vector3d forward = axis.cross(up);
    const double forwardLength = forward.norm();
    // The cross product's length is the sine of the angle between axis and up, so an axis near the
    // vertical is refused.
    if (forwardLength < kMinAxisSine) {
        solution.status = OffsetRotationStatus::AxisAlongUp;
        return solution;
    }
    forward /= forwardLength;
    // This equals the turn axis with its vertical part removed, already unit length, completing a
    // right-handed frame.
    const Eigen::Vector3d lateral = up.cross(forward);

    solution.rotation.row(0) = forward;
    solution.rotation.row(1) = lateral;
    solution.rotation.row(2) = up;
    solution.status = OffsetRotationStatus::Solved;
    return solution;
}

void RecordOrientations(const TrackerMap& trackers, OrientationSnapshot& target) {
    // Cleared first so a tracker without orientations keeps no entry from an earlier pose.
    target.clear();
    for (const auto& [slotId, tracker] : trackers) {
        OrientationSample sample;
        if (!tracker->GetLatestOrientation(sample))
            continue;
        target[slotId] = sample.orientation;
        // The seven-digit pi is what this line has always shown; nothing
        // reads it back.
        const double yaw = RotationToEuler(sample.orientation.toRotationMatrix())(0) * 180.0 / 3.1415926;
        WriteWhole(std::cout, tracker->name, ", yaw=", yaw, "\n");
    }
}

void CalibrateTrackerOffsets(TrackerMap& trackers, const OrientationSnapshot& tPose, const OrientationSnapshot& sPose) {
    for (const auto& [slotId, tracker] : trackers) {
        if (slotId == HeadsetSlotId())
            continue;
        const auto tPoseEntry = tPose.find(slotId);
        const auto sPoseEntry = sPose.find(slotId);
        if (tPoseEntry == tPose.end() || sPoseEntry == sPose.end())
            continue;

        const OffsetRotationSolution solution = SolveOffsetRotation(slotId, tPoseEntry->second, sPoseEntry->second);
        if (solution.status == OffsetRotationStatus::NotFinite) {
            WriteWhole(std::cerr, tracker->name, ", calibration rotation is not finite, offset kept!\n");
            continue;
        }
        if (solution.status == OffsetRotationStatus::NoAxis) {
            WriteWhole(std::cerr, tracker->name, ", no turn between t-pose and s-pose, offset kept!\n");
            continue;
        }
        if (solution.status == OffsetRotationStatus::AxisAlongUp) {
            WriteWhole(std::cerr, tracker->name,
                       ", turned about the vertical between t-pose and s-pose, offset kept!\n");
            continue;
        }

        if (solution.theta > kMaxPlausibleCalibrationAngle || solution.theta < kMinPlausibleCalibrationAngle)
            WriteWhole(std::cout, tracker->name, ", bad theta: ", solution.theta * 180.0 / 3.141592653589793,
                       " degrees!");

        // SetOffset replaces the whole Pose, so the current one is read to keep its translation.
        Pose offset = tracker->GetOffset();
        offset.SetRotation(solution.rotation);
        tracker->SetOffset(offset);
        WriteWhole(std::cout, "tracker: ", tracker->name, ", binding:\n", offset.GetTransform(), "\n");
    }
    std::cout << "Calibrate Success!\n";
}
