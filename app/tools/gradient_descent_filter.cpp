#include "tools/gradient_descent_filter.h"

#include <cmath>

#include "body/rotation_vector.h"

static const double kMinAccelerationNorm = 1e-5;
static const double kMinGradientNorm = 1e-5;

static bool IsFinite(const Eigen::Vector3d& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Whether a step's result has the squared length it should: the gyroscope
// estimate keeps its length (every increment is a unit quaternion), the fused
// one is renormalised to 1. Sound steps stay within rounding, some 1e-15, of
// it; a step that overflowed or underflowed on the way (a huge rate or time
// step) ends at 0, not a number or something far off, so the margin of 1e-6
// separates the two with room to spare.
static bool HasLength(const Eigen::Quaterniond& q, double expectedSquaredNorm) {
    return std::abs(q.squaredNorm() - expectedSquaredNorm) <= 1e-6 * expectedSquaredNorm;
}

GradientDescentFilter::GradientDescentFilter(const Eigen::Vector3d& gyroBias, const Eigen::Vector3d& accBias,
                                             double beta)
    : gyroBias(gyroBias), accBias(accBias), beta(beta) {}

void GradientDescentFilter::Initialize(double startTime, const Eigen::Quaterniond& initial, const ImuData& first) {
    this->startTime = startTime;
    fusedQuaternion = initial;
    gyroQuaternion = initial;
    lastSample = first;
    initialized = true;
}

void GradientDescentFilter::Update(const ImuData& sample) {
    if (!initialized) {
        startTime = sample.time;
        lastSample = sample;
        return;
    }
    // A sample stamped earlier than the previous one, or with a reading that
    // is not a number, is dropped whole: neither estimate moves and the next
    // sample integrates from the last one that was used. Were it to become
    // lastSample, the next sample would integrate its interval a second time.
    const double dt = sample.time - lastSample.time;
    if (!std::isfinite(dt) || dt < 0.0 || !IsFinite(sample.gyro) || !IsFinite(sample.acc))
        return;
    const Eigen::Quaterniond previousGyro = gyroQuaternion;
    const Eigen::Quaterniond previousFused = fusedQuaternion;
    PropagateGyro(dt, sample);
    FuseStep(dt, sample);
    // Finite readings can still overflow on the way (a huge rate, or a time
    // stamp far ahead): such a sample is dropped as well, or the fused
    // estimate would turn into the zero quaternion for good.
    if (!HasLength(gyroQuaternion, previousGyro.squaredNorm()) || !HasLength(fusedQuaternion, 1.0)) {
        gyroQuaternion = previousGyro;
        fusedQuaternion = previousFused;
        return;
    }
    lastSample = sample;
}

bool GradientDescentFilter::GetQuaternion(Eigen::Quaterniond& out, uint8_t selector) const {
    if (!initialized)
        return false;
    if (selector == 0) {
        out = fusedQuaternion;
        return true;
    }
    if (selector == 1) {
        out = gyroQuaternion;
        return true;
    }
    return false;
}

void GradientDescentFilter::PropagateGyro(double dt, const ImuData& sample) {
    const Eigen::Vector3d rate = sample.gyro - gyroBias;
    gyroQuaternion = gyroQuaternion * RotationVectorToQuaternion(rate * dt);
}

void GradientDescentFilter::FuseStep(double dt, const ImuData& sample) {
    // The mid-point of the previous and the current reading; after a first
    // sample (the one given to Initialize) that was not a number the current
    // reading stands alone.
    Eigen::Vector3d g = (lastSample.gyro + sample.gyro) * 0.5 - gyroBias;
    if (!IsFinite(lastSample.gyro))
        g = sample.gyro - gyroBias;
    const double gx = g.x(), gy = g.y(), gz = g.z();
    double ax = sample.acc.x() - accBias.x();
    double ay = sample.acc.y() - accBias.y();
    double az = sample.acc.z() - accBias.z();

    double q0 = fusedQuaternion.w(), q1 = fusedQuaternion.x(), q2 = fusedQuaternion.y(), q3 = fusedQuaternion.z();

    double qDot0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz);
    double qDot1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
    double qDot2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx);
    double qDot3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);

    const double accNorm = std::sqrt(ax * ax + ay * ay + az * az);
    if (accNorm > kMinAccelerationNorm) {
        ax /= accNorm;
        ay /= accNorm;
        az /= accNorm;
        const double G0 = 4 * q0 * q2 * q2 + 2 * q2 * ax + 4 * q0 * q1 * q1 - 2 * q1 * ay;
        const double G1 = 4 * q1 * q3 * q3 - 2 * q3 * ax + 4 * q0 * q0 * q1 - 2 * q0 * ay - 4 * q1 +
                          8 * q1 * q1 * q1 + 8 * q1 * q2 * q2 + 4 * q1 * az;
        const double G2 = 4 * q0 * q0 * q2 + 2 * q0 * ax + 4 * q2 * q3 * q3 - 2 * q3 * ay - 4 * q2 +
                          8 * q1 * q1 * q2 + 8 * q2 * q2 * q2 + 4 * q2 * az;
        const double G3 = 4 * q1 * q1 * q3 - 2 * q1 * ax + 4 * q2 * q2 * q3 - 2 * q2 * ay;
        const double gradientNorm = std::sqrt(G0 * G0 + G1 * G1 + G2 * G2 + G3 * G3);
        if (gradientNorm > kMinGradientNorm) {
            qDot0 -= beta * G0 / gradientNorm;
            qDot1 -= beta * G1 / gradientNorm;
            qDot2 -= beta * G2 / gradientNorm;
            qDot3 -= beta * G3 / gradientNorm;
        }
    }

    q0 += qDot0 * dt;
    q1 += qDot1 * dt;
    q2 += qDot2 * dt;
    q3 += qDot3 * dt;
    const double squared = q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3;
    if (squared > 0.0) {
        const double norm = std::sqrt(squared);
        q0 /= norm;
        q1 /= norm;
        q2 /= norm;
        q3 /= norm;
    }
    fusedQuaternion = Eigen::Quaterniond(q0, q1, q2, q3);
}
