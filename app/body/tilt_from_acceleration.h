#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// The orientation with zero yaw whose z axis points along the measured
// acceleration (at rest: up). A zero vector gives the identity.
Eigen::Quaterniond TiltFromAcceleration(const Eigen::Vector3d& acceleration);
