#include "tools/online_bias_estimator.h"

#include <cmath>
#include <fstream>
#include <iostream>

static const double kMaxPeakDeviation = 0.01;
static const double kMaxBiasDisagreement = 0.002;
static const int32_t kConvergedAfter = 1000;
static const char* const kLogPath = "../temp/onlineBias.txt";

// One log stream for the whole process, opened by the first estimator that
// converges; a static local makes that single open safe between threads.
static std::ofstream& BiasLog() {
    static std::ofstream log(kLogPath, std::ios::out | std::ios::trunc);
    return log;
}

OnlineBiasEstimator::OnlineBiasEstimator(float maxMeanNorm, float maxRms) : maxMeanNorm(maxMeanNorm), maxRms(maxRms) {
    for (ImuData& slot : window)
        slot.hasMag = false;
    std::cout << kWindowSize << "......\n";
}

void OnlineBiasEstimator::AddSample(const ImuData& sample) {
    window[nextSlot] = sample;
    if (sampleCount < kWindowSize)
        sampleCount++;
    nextSlot++;
    if (nextSlot == kWindowSize)
        nextSlot = 0;
    lastTime = sample.time;
    isStatic = DetectStatic();
    if (isStatic) {
        staticCount++;
        gyroSum += sample.gyro;
        bias = gyroSum / static_cast<double>(staticCount);
        if (staticCount > kConvergedAfter)
            converged = true;
    }
    if (converged && isStatic)
        WriteLogLine();
}

bool OnlineBiasEstimator::DetectStatic() {
    if (sampleCount < kWindowSize)
        return false;

    // The sums are single precision, rounded after every addition: the rest
    // decision at the limits depends on exactly this rounding.
    float sumX = 0.0f, sumY = 0.0f, sumZ = 0.0f;
    for (const ImuData& slot : window) {
        sumX = static_cast<float>(sumX + slot.gyro.x());
        sumY = static_cast<float>(sumY + slot.gyro.y());
        sumZ = static_cast<float>(sumZ + slot.gyro.z());
    }
    const float meanX = sumX * inverseWindowSize;
    const float meanY = sumY * inverseWindowSize;
    const float meanZ = sumZ * inverseWindowSize;
    if (std::sqrt(meanX * meanX + meanY * meanY + meanZ * meanZ) > maxMeanNorm)
        return false;

    float sumDeviation = 0.0f;
    float maxDeviation = 0.0f;
    for (const ImuData& slot : window) {
        const float dx = static_cast<float>(slot.gyro.x() - meanX);
        const float dy = static_cast<float>(slot.gyro.y() - meanY);
        const float dz = static_cast<float>(slot.gyro.z() - meanZ);
        const float deviation = dx * dx + dy * dy + dz * dz;
        sumDeviation += deviation;
        if (deviation > maxDeviation)
            maxDeviation = deviation;
    }
    if (std::sqrt(inverseWindowSize * sumDeviation) > maxRms)
        return false;
    if (static_cast<double>(std::sqrt(maxDeviation)) > kMaxPeakDeviation)
        return false;

    windowMean = Eigen::Vector3d(meanX, meanY, meanZ);
    if (converged && (windowMean - bias).norm() > kMaxBiasDisagreement)
        return false;
    return true;
}

bool OnlineBiasEstimator::GetBias(Eigen::Vector3d& out) const {
    out = bias;
    return converged;
}

void OnlineBiasEstimator::WriteLogLine() {
    std::ofstream& log = BiasLog();
    if (!log.is_open()) {
        std::cerr << "failed to open file: " << kLogPath << "\n";
        return;
    }
    log << lastTime << "," << windowMean.x() << "," << windowMean.y() << "," << windowMean.z() << "," << bias.x()
        << "," << bias.y() << "," << bias.z() << std::endl;
}
