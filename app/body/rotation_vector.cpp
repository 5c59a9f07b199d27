/*
 * Converts rotation vectors (axis times angle) to unit quaternions and applies them to stored
 * orientations. IntegrateQuaternion builds the same increment as RotationVectorToQuaternion,
 * multiplies it onto q from the left and renormalises, so repeated steps stay at unit length.
 */
#include "body/rotation_vector.h"

#include <cmath>

// Below this angle sin(theta/2)/theta is all rounding; no turn is applied.
static const double kSmallAngle = 1e-7;

Eigen::Quaterniond RotationVectorToQuaternion(const Eigen::Vector3d& v) {
    const double theta = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    if (theta < kSmallAngle)
        return Eigen::Quaterniond(1.0, 0.0, 0.0, 0.0);
    // For v = (0, 0, pi): theta = pi and scale = 1/pi, giving w = 0 and z = 1, a half turn about
    // z.
    const double scale = std::sin(theta / 2.0) / theta;
    return Eigen::Quaterniond(std::cos(theta / 2.0), v.x() * scale, v.y() * scale, v.z() * scale);
}

void IntegrateQuaternion(const Eigen::Vector4d& q, const Eigen::Vector3d& v, Eigen::Vector4d& out) {
    const double theta = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    double dw = 1.0, dx = 0.0, dy = 0.0, dz = 0.0;
    if (theta >= kSmallAngle) {
        const double scale = std::sin(theta / 2.0) / theta;
        dw = std::cos(theta / 2.0);
        dx = v.x() * scale;
        dy = v.y() * scale;
        dz = v.z() * scale;
    }
    // Read q whole before writing: out may be q itself.
    const double qw = q(0), qx = q(1), qy = q(2), qz = q(3);
    // The Hamilton product d * q written out, with d the increment and q the stored orientation.
    double w = dw * qw - dx * qx - dy * qy - dz * qz;
    double x = dw * qx + dx * qw + dy * qz - dz * qy;
    double y = dw * qy - dx * qz + dy * qw + dz * qx;
    double z = dw * qz + dx * qy - dy * qx + dz * qw;
    const double squared = w * w + x * x + y * y + z * z;
    // d has unit length, so the product has q's length; a zero q comes back as zero instead of
    // being divided by zero.
    if (squared > 0.0) {
        const double norm = std::sqrt(squared);
        w /= norm;
        x /= norm;
        y /= norm;
        z /= norm;
    }
    out << w, x, y, z;
}

Eigen::Matrix3d SkewSymmetric(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0, -v.z(), v.y(),
         v.z(), 0, -v.x(),
         -v.y(), v.x(), 0;
    return m;
}
