#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// A rotation vector is the axis scaled by the angle in radians.
Eigen::Quaterniond RotationVectorToQuaternion(const Eigen::Vector3d& v);

// Turns q by the rotation vector v applied from the left (d * q) and
// renormalises. q and out are 4-vectors in the order w, x, y, z and may be
// the same vector.
void IntegrateQuaternion(const Eigen::Vector4d& q, const Eigen::Vector3d& v, Eigen::Vector4d& out);

// The cross-product matrix: SkewSymmetric(v) * w == v.cross(w).
Eigen::Matrix3d SkewSymmetric(const Eigen::Vector3d& v);
