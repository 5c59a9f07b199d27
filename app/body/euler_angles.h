#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// Euler triples are (yaw, pitch, roll) in radians meaning
// Rz(yaw) * Ry(pitch) * Rx(roll). Quaternions are stored x, y, z, w.

Eigen::Vector3d QuaternionToEuler(const Eigen::Quaterniond& q);
Eigen::Vector3d RotationToEuler(const Eigen::Matrix3d& rotation);
Eigen::Matrix3d EulerToRotation(const Eigen::Vector3d& yawPitchRoll);

double QuaternionYaw(const Eigen::Quaterniond& q);
double TransformYaw(const Eigen::Matrix4d& transform);
