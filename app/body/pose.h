#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// A rigid transform: the 4x4 matrix maps coordinates of frame b into frame a
// (p_a = R p_b + t), and the quaternion always mirrors the rotation block so
// callers can read either form without converting.
class Pose {
public:
    Pose();
    Pose(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation);
    explicit Pose(const Eigen::Matrix4d& transform);

    void SetIdentity();
    void SetTransform(const Eigen::Matrix4d& transform);
    void Assign(const Pose& other);
    void SetRotation(const Eigen::Matrix3d& rotation);
    void SetTranslation(const Eigen::Vector3d& translation);
    void UpdateQuaternion();

    Eigen::Matrix4d GetTransform() const { return transform; }
    Eigen::Matrix3d GetRotation() const { return transform.block<3, 3>(0, 0); }
    Eigen::Vector3d GetTranslation() const { return transform.block<3, 1>(0, 3); }
    Eigen::Quaterniond GetQuaternion() const { return quaternion; }

    Pose operator*(const Pose& other) const;
    Pose Inverse() const;

private:
    Eigen::Matrix4d transform;
    Eigen::Quaterniond quaternion;  // coefficients stored x, y, z, w
};
