#include "body/tilt_from_acceleration.h"

#include <algorithm>
#include <cmath>

Eigen::Quaterniond TiltFromAcceleration(const Eigen::Vector3d& acceleration) {
    Eigen::Vector3d n = acceleration;
    if (acceleration.squaredNorm() > 0.0)
        n = acceleration / acceleration.norm();
    // Normalising can leave |n.x| a rounding step above 1.
    const double pitch = -std::asin(std::clamp(n.x(), -1.0, 1.0));
    const double roll = std::atan2(n.y(), n.z());
    const Eigen::Quaterniond q = Eigen::AngleAxisd(0.0, Eigen::Vector3d::UnitZ()) *
                                 Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
                                 Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX());
    // Round trip through the matrix so the sign is the one the conversion picks.
    const Eigen::Matrix3d rotation = q.toRotationMatrix();
    return Eigen::Quaterniond(rotation);
}
