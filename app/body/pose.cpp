/*
 * Keeps a 4x4 transform and a quaternion in step. Every setter that changes the rotation block
 * recomputes the quaternion from it, while translation-only changes leave it alone. Products and
 * inverses go through SetTransform, so each result's quaternion matches its own matrix.
 */
#include "body/pose.h"

#include <Eigen/LU>

Pose::Pose() { SetIdentity(); }

Pose::Pose(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation) {
    transform.setIdentity();
    transform.block<3, 3>(0, 0) = rotation;
    transform.block<3, 1>(0, 3) = translation;
    UpdateQuaternion();
}

Pose::Pose(const Eigen::Matrix4d& matrix) { SetTransform(matrix); }

void Pose::SetIdentity() {
    transform.setIdentity();
    // Set directly instead of converted from the matrix: w = 1, x = y = z = 0 is the identity
    // rotation.
    quaternion = Eigen::Quaterniond(1.0, 0.0, 0.0, 0.0);
}

void Pose::SetTransform(const Eigen::Matrix4d& matrix) {
    transform = matrix;
    UpdateQuaternion();
}

void Pose::Assign(const Pose& other) { SetTransform(other.GetTransform()); }

void Pose::SetRotation(const Eigen::Matrix3d& rotation) {
    transform.block<3, 3>(0, 0) = rotation;
    UpdateQuaternion();
}

// The quaternion depends only on the rotation block, so it needs no update here.
void Pose::SetTranslation(const Eigen::Vector3d& translation) {
    transform.block<3, 1>(0, 3) = translation;
}

void Pose::UpdateQuaternion() {
    // Eigen's matrix-to-quaternion conversion; deliberately not normalised,
    // so a block that is not a rotation shows as a non-unit quaternion.
    const Eigen::Matrix3d rotation = transform.block<3, 3>(0, 0);
    quaternion = Eigen::Quaterniond(rotation);
}

Pose Pose::operator*(const Pose& other) const {
    Pose result;
    result.SetTransform(transform * other.transform);
    return result;
}

Pose Pose::Inverse() const {
    Pose result;
    // Eigen's general 4x4 inverse, which does not assume the block is a rotation.
    result.SetTransform(transform.inverse());
    return result;
}
