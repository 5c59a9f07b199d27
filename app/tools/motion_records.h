#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "body/imu_data.h"

// One magnetometer sample of a recording.
struct MagData {
    double time = 0.0;
    Eigen::Vector3d mag = Eigen::Vector3d::Zero();
};

// One joint of a joint frame: seven values in file order, to which no reader
// gives a meaning.
struct JointSample {
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
};

// One sensor of a quaternion/acceleration line pair.
struct SensorSample {
    double time = 0.0;  // seconds since the first line pair
    Eigen::Quaterniond orientation = Eigen::Quaterniond::Identity();
    Eigen::Vector3d acc = Eigen::Vector3d::Zero();
};
