#include "body/transform_helpers.h"

#include <Eigen/Geometry>

Eigen::Matrix4d InterpolateTransform(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b, double t) {
    const Eigen::Matrix3d ra = a.block<3, 3>(0, 0);
    const Eigen::Matrix3d rb = b.block<3, 3>(0, 0);
    const Eigen::Quaterniond qa(ra);
    const Eigen::Quaterniond qb(rb);
    // slerp takes the shorter arc, so either sign of a converted quaternion gives the same blend.
    const Eigen::Quaterniond q = qa.slerp(t, qb);

    Eigen::Matrix4d result = Eigen::Matrix4d::Identity();
    result.block<3, 3>(0, 0) = q.toRotationMatrix();
    result.block<3, 1>(0, 3) = (1.0 - t) * a.block<3, 1>(0, 3) + t * b.block<3, 1>(0, 3);
    return result;
}

Transform34d ComposeTransforms(const Transform34d& a, const Transform34d& b) {
    // B gets a bottom row 0 0 0 1 so the 3x4 times 4x4 product is defined and stays 3x4.
    Eigen::Matrix4d b4 = Eigen::Matrix4d::Identity();
    b4.block<3, 4>(0, 0) = b;
    return a * b4;
}
