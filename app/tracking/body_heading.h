#pragma once

#include <optional>

#include <Eigen/Core>

#include "body/pose.h"
#include "tracking/tracker.h"
#include "tracking/tracker_samples.h"

// The body heading frame of the T-pose: a turn about the vertical that
// points the body's x axis where the head faces, whatever its pitch and
// roll. Its columns are f, z x f and z, with f the head's x axis laid flat.
// `T_head_hmd` is the headset frame in the head frame (slot 0's offset).
// Empty when the head looks straight up or down: its x axis then has no
// horizontal part, and any heading made from it would be rounding noise.
std::optional<Eigen::Matrix3d> BodyHeadingFromHeadset(const DevicePoseSample& headset, const Pose& T_head_hmd);

// The heading step of the T-pose action. Reads the headset slot afresh;
// without an active headset and a pose, or without a horizontal heading,
// `R_W_body` keeps its value and a line goes to standard error. Otherwise
// it takes the new heading and prints it. True when `R_W_body` changed.
bool UpdateBodyHeading(Tracker& headsetTracker, Eigen::Matrix3d& R_W_body);
