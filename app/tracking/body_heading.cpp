/*
 * Makes a turn about the vertical from the headset's pose. The head pose is the headset pose times
 * the inverse of the head-to-headset offset. Its x axis is flattened, normalised and completed
 * into a right-handed frame. UpdateBodyHeading fetches the headset sample and stores the frame
 * only when one exists.
 */
#include "tracking/body_heading.h"

#include <iostream>

#include "console/console_text.h"

// Below this horizontal length of the head's x axis (about 0.00006 degrees
// from vertical) the heading is left to rounding; treat it as none.
static const double kMinHorizontalLength = 1e-6;

std::optional<Eigen::Matrix3d> BodyHeadingFromHeadset(const DevicePoseSample& headset, const Pose& T_head_hmd) {
    const Pose T_world_hmd(headset.rotation, headset.position);
    const Pose T_world_head = T_world_hmd * T_head_hmd.Inverse();

    // For example, an x axis of (0.6, 0, 0.8) flattens to (0.6, 0, 0) with length 0.6, and then
    // normalises to (1, 0, 0).
    Eigen::Vector3d f = T_world_head.GetRotation() * Eigen::Vector3d::UnitX();
    f.z() = 0.0;
    const double horizontalLength = f.norm();
    // Written as a negated comparison so that a NaN length also yields no heading.
    if (!(horizontalLength >= kMinHorizontalLength))
        return std::nullopt;
    f /= horizontalLength;

    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    Eigen::Matrix3d heading;
    heading.col(0) = f;
    // z × f is (-f.y, f.x, 0), orthogonal to both f and z.
    heading.col(1) = z.cross(f);
    heading.col(2) = z;
    return heading;
}

bool UpdateBodyHeading(Tracker& headsetTracker, Eigen::Matrix3d& R_W_body) {
    DevicePoseSample headset;
    if (!headsetTracker.IsActive() || !headsetTracker.GetLatestDevicePose(headset)) {
        std::cerr << "failed to get hmd pose!\n";
        return false;
    }
    const std::optional<Eigen::Matrix3d> heading = BodyHeadingFromHeadset(headset, headsetTracker.GetOffset());
    if (!heading) {
        std::cerr << "hmd looks straight up or down, no heading; keeping R_W_body!\n";
        return false;
    }
    R_W_body = *heading;
    WriteWhole(std::cout, "R_W_body:\n", R_W_body, "\n");
    return true;
}
