#pragma once

#include <Eigen/Core>

// One inertial sample, as read from a recording and handed to the bias
// estimator, the gradient-descent filter and tracker sets.
struct ImuData {
    double time = 0.0;
    Eigen::Vector3d gyro = Eigen::Vector3d::Zero();  // rad/s
    Eigen::Vector3d acc = Eigen::Vector3d::Zero();
    Eigen::Vector3d mag = Eigen::Vector3d::Zero();
    bool hasMag = false;
};
