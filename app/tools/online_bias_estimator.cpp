#include "tools/online_bias_estimator.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>

#include "console/console_text.h"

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
    WriteWhole(std::cout, kWindowSize, "......\n");
}

void OnlineBiasEstimator::AddSample(const ImuData& sample) {
    // A reading that is not a number fails no comparison: every window
    // holding it would pass as at rest and the bias would become one too.
    // An infinite one would hold 100 windows in motion. Neither is taken in.
    if (!sample.gyro.allFinite())
        return;
    window[nextSlot] = sample;
    if (nextSlot < firstStaleSum)
        firstStaleSum = nextSlot;
    if (sampleCount < kWindowSize)
        sampleCount++;
    nextSlot++;
    if (nextSlot == kWindowSize)
        nextSlot = 0;
    lastTime = sample.time;
    isStatic = DetectStatic();
    if (isStatic) {
        AddToAverage(staticCount, gyroSum, bias, sample.gyro);
        if (staticCount > kConvergedAfter)
            converged = true;
    }
    if (converged && isStatic)
        WriteLogLine();
}

void OnlineBiasEstimator::AddToAverage(int32_t& count, Eigen::Vector3d& sum, Eigen::Vector3d& average,
                                       const Eigen::Vector3d& reading) {
    if (count == std::numeric_limits<int32_t>::max())
        return;
    count++;
    sum += reading;
    average = sum / static_cast<double>(count);
}

bool OnlineBiasEstimator::DetectStatic() {
    if (sampleCount < kWindowSize)
        return false;

    UpdateWindowSums();
    const float meanX = sums[kWindowSize][0] * kInverseWindowSize;
    const float meanY = sums[kWindowSize][1] * kInverseWindowSize;
    const float meanZ = sums[kWindowSize][2] * kInverseWindowSize;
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
    if (std::sqrt(kInverseWindowSize * sumDeviation) > maxRms)
        return false;
    if (static_cast<double>(std::sqrt(maxDeviation)) > kMaxPeakDeviation)
        return false;

    windowMean = Eigen::Vector3d(meanX, meanY, meanZ);
    if (converged && (windowMean - bias).norm() > kMaxBiasDisagreement)
        return false;
    return true;
}

void OnlineBiasEstimator::UpdateWindowSums() {
    // Single precision, rounded after every addition and in slot order: the
    // rest decision at the limits depends on exactly this rounding.
    for (int k = firstStaleSum; k < kWindowSize; k++) {
        const Eigen::Vector3d& gyro = window[k].gyro;
        sums[k + 1][0] = static_cast<float>(sums[k][0] + gyro.x());
        sums[k + 1][1] = static_cast<float>(sums[k][1] + gyro.y());
        sums[k + 1][2] = static_cast<float>(sums[k][2] + gyro.z());
    }
    firstStaleSum = kWindowSize;
}

bool OnlineBiasEstimator::GetBias(Eigen::Vector3d& out) const {
    out = bias;
    return converged;
}

void OnlineBiasEstimator::WriteLogLine() {
    std::ofstream& log = BiasLog();
    if (!log.is_open()) {
        WriteWhole(std::cerr, "failed to open file: ", kLogPath, "\n");
        return;
    }
    log << lastTime << "," << windowMean.x() << "," << windowMean.y() << "," << windowMean.z() << "," << bias.x()
        << "," << bias.y() << "," << bias.z() << std::endl;
}
