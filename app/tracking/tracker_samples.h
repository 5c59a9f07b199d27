#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// One headset (or other OpenVR device) pose in the world frame.
struct DevicePoseSample {
    double time = 0.0;  // NowSeconds right after the poses were read
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d position = Eigen::Vector3d::Zero();  // metres
};

// One orientation of a body-worn inertial tracker: the received quaternion
// widened to double and scaled to unit length.
struct OrientationSample {
    double time = 0.0;  // NowSeconds when the record was handled
    Eigen::Quaterniond orientation = Eigen::Quaterniond(1.0, 0.0, 0.0, 0.0);
};

// What a body-worn tracker last reported about itself. All zero until the
// first report.
struct TrackerStatus {
    float voltage = 0.0f;
    float battery = 0.0f;
    float temperature = 0.0f;  // degrees
    bool flag = false;
};
