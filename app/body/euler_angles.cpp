/*
 * Converts rotations between quaternions, 3x3 matrices and (yaw, pitch, roll) triples under Rz *
 * Ry * Rx, and reads yaw alone from a quaternion or from the rotation block of a 4x4 transform.
 */
#include "body/euler_angles.h"

#include <algorithm>
#include <cmath>

Eigen::Vector3d QuaternionToEuler(const Eigen::Quaterniond& q) {
    const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
    // The quaternion terms are the matrix entries (1, 0) and (0, 0), which holds for a unit
    // quaternion.
    const double yaw = std::atan2(2.0 * (x * y + z * w), 2.0 * (x * x + w * w) - 1.0);
    // Rounding lifts the sine just past 1 at a pitch of +-90 degrees; asin
    // would then give NaN instead of +-pi/2.
    const double sinPitch = std::clamp(2.0 * (z * x - y * w), -1.0, 1.0);
    const double pitch = -std::asin(sinPitch);
    const double roll = std::atan2(2.0 * (y * z + x * w), 2.0 * (z * z + w * w) - 1.0);
    return Eigen::Vector3d(yaw, pitch, roll);
}

Eigen::Vector3d RotationToEuler(const Eigen::Matrix3d& r) {
    const double yaw = std::atan2(r(1, 0), r(0, 0));
    const double s = std::sin(yaw);
    const double c = std::cos(yaw);
    // c * r(0,0) + s * r(1,0) equals |cos pitch|, so pitch stays within [-pi/2, pi/2].
    const double pitch = std::atan2(-r(2, 0), c * r(0, 0) + s * r(1, 0));
    // These entries of Rz(yaw)^T * r hold sin and cos of roll with no pitch in them, so roll is
    // found even at a pitch of +-90 degrees.
    const double roll = std::atan2(s * r(0, 2) - c * r(1, 2), c * r(1, 1) - s * r(0, 1));
    return Eigen::Vector3d(yaw, pitch, roll);
}

Eigen::Matrix3d EulerToRotation(const Eigen::Vector3d& v) {
    const double cy = std::cos(v(0)), sy = std::sin(v(0));
    const double cp = std::cos(v(1)), sp = std::sin(v(1));
    const double cr = std::cos(v(2)), sr = std::sin(v(2));
    Eigen::Matrix3d rz, ry, rx;
    rz << cy, -sy, 0, sy, cy, 0, 0, 0, 1;
    ry << cp, 0, sp, 0, 1, 0, -sp, 0, cp;
    rx << 1, 0, 0, 0, cr, -sr, 0, sr, cr;
    return (rz * ry) * rx;
}

double QuaternionYaw(const Eigen::Quaterniond& q) {
    return std::atan2(2.0 * (q.w() * q.z() - q.x() * q.y()), 2.0 * (q.w() * q.w() + q.x() * q.x()) - 1.0);
}

double TransformYaw(const Eigen::Matrix4d& transform) {
    const Eigen::Matrix3d rotation = transform.block<3, 3>(0, 0);
    return QuaternionYaw(Eigen::Quaterniond(rotation));
}
