#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "body/imu_data.h"

// Estimates a gyroscope's constant offset from a stream of samples: keeps the
// newest 100, decides after each sample whether the sensor rested over that
// window, and averages the gyroscope readings of the samples found at rest.
// After more than 1000 samples at rest the estimate counts as converged and
// every further sample at rest appends a line to "../temp/onlineBias.txt".
class OnlineBiasEstimator {
public:
    static constexpr int kWindowSize = 100;

    OnlineBiasEstimator(float maxMeanNorm, float maxRms);

    void AddSample(const ImuData& sample);
    bool DetectStatic();
    // Copies the bias into out; true once the estimate has converged.
    bool GetBias(Eigen::Vector3d& out) const;
    bool IsStatic() const { return isStatic; }

    // Takes one reading at rest into the running average: count and sum grow
    // by it and average = sum / count. The count stops at its largest value
    // instead of overflowing; by then a reading would move the average by
    // less than 5e-10 of its distance from it, so the average stays.
    static void AddToAverage(int32_t& count, Eigen::Vector3d& sum, Eigen::Vector3d& average,
                             const Eigen::Vector3d& reading);

private:
    void WriteLogLine();
    void UpdateWindowSums();

    ImuData window[kWindowSize];
    int32_t sampleCount = 0;  // stops at the window size: only "window full" matters
    int32_t nextSlot = 0;
    double lastTime = 0.0;
    float maxMeanNorm;
    float maxRms;
    static constexpr float kInverseWindowSize = 0.01f;
    bool isStatic = false;
    Eigen::Vector3d windowMean = Eigen::Vector3d::Zero();
    int32_t staticCount = 0;
    Eigen::Vector3d gyroSum = Eigen::Vector3d::Zero();
    bool converged = false;
    Eigen::Vector3d bias = Eigen::Vector3d::Zero();

    // The window's single-precision running sums in slot order: sums[k][c]
    // adds slots 0 to k-1. A new sample changes the sums from its slot on
    // only, so the earlier ones are kept rather than added up again.
    float sums[kWindowSize + 1][3] = {};
    int32_t firstStaleSum = 0;
};
