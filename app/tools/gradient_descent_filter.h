#pragma once

#include <cstdint>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "body/imu_data.h"

// Two orientation estimates from a time-ordered stream of inertial samples:
// one integrated from the gyroscope alone with exact rotation increments, and
// one whose gyroscope rate is pulled towards the measured gravity direction
// by a normalised gradient-descent step of gain beta each sample.
class GradientDescentFilter {
public:
    explicit GradientDescentFilter(const Eigen::Vector3d& gyroBias = Eigen::Vector3d::Zero(),
                                   const Eigen::Vector3d& accBias = Eigen::Vector3d::Zero(), double beta = 0.1);

    void Initialize(double startTime, const Eigen::Quaterniond& initial, const ImuData& first);
    void Update(const ImuData& sample);
    // selector 0: the fused estimate, 1: the gyroscope-only one. False before
    // Initialize or for any other selector, out untouched.
    bool GetQuaternion(Eigen::Quaterniond& out, uint8_t selector) const;

    void PropagateGyro(double dt, const ImuData& sample);
    void FuseStep(double dt, const ImuData& sample);

    Eigen::Vector3d gyroBias;
    Eigen::Vector3d accBias;
    double beta;
    double startTime = 0.0;
    Eigen::Quaterniond fusedQuaternion = Eigen::Quaterniond::Identity();
    Eigen::Quaterniond gyroQuaternion = Eigen::Quaterniond::Identity();
    ImuData lastSample;  // the last sample used: a dropped sample does not count
    bool initialized = false;
};
