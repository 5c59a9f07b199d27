#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// The rotation that takes a tracker from orientation `from` to orientation
// `to`, expressed in the tracker's own frame at `from`: from^-1 * to.
// Received orientations are not normalised, so the inverse is the conjugate
// over the squared norm, and the zero quaternion when that norm is zero.
Eigen::Quaterniond RelativeRotation(const Eigen::Quaterniond& from, const Eigen::Quaterniond& to);
