// The filter against a simulated sensor whose true orientation is known at
// every instant: an analytic rotation history, gravity and a magnetic field
// of known dip turned into the sensor frame, white noise from a fixed seed
// and a constant gyroscope bias.

#include "tools/orientation_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;
const double kDeg = kPi / 180;

// Noise and bias of the simulated sensor. The rest thresholds (2 deg/s,
// 0.5 m/s^2, 10 % of the field) sit well above the noise: the deviation of
// three noisy axes stays below 5 sigma for all but about one in 10^5
// samples, i.e. below 0.86 deg/s, 0.25 m/s^2 and 2.5 field units, so a still
// sensor is never thrown out of rest by noise alone.
const double kGyroNoise = 0.003;  // rad/s
const double kAccNoise = 0.05;    // m/s^2
const double kMagNoise = 0.5;     // field units (norm 50)
const double kGravity = 9.81;
const double kFieldNorm = 50;
const double kFieldDip = 60 * kDeg;
const Eigen::Vector3d kBias(0.5 * kDeg, -0.3 * kDeg, 0.4 * kDeg);

struct Phase {
    double start, end;
    bool moving;
};

// Smooth 0-to-1 envelope of the motion: 0 at rest, 1 while moving, raised
// cosine ramps of 1 s at the start of each moving phase and at its end.
double Envelope(const std::vector<Phase>& phases, double t) {
    for (const Phase& p : phases) {
        if (t < p.start || t >= p.end)
            continue;
        if (!p.moving)
            return 0;
        const double in = std::min(1.0, (t - p.start) / 1.0);
        const double out = std::min(1.0, (p.end - t) / 1.0);
        const double r = std::min(in, out);
        return 0.5 - 0.5 * std::cos(kPi * r);
    }
    return 0;
}

// True orientation, sensor to earth; the earth frame has z up and the
// horizontal field along +y, which is what the nine-axis output targets.
Eigen::Quaterniond TrueOrientation(const std::vector<Phase>& phases, double t) {
    const double e = Envelope(phases, t);
    const double yaw = 0.3 + e * (1.5 * std::sin(0.6 * t) + 0.8 * std::sin(1.7 * t + 0.4));
    const double pitch = 0.2 + e * (0.5 * std::sin(0.9 * t + 1.0) + 0.2 * std::sin(2.3 * t));
    const double roll = -0.1 + e * (0.6 * std::sin(1.1 * t + 2.0) + 0.25 * std::sin(2.9 * t + 0.5));
    return Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
           Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX());
}

Eigen::Vector3d Field(double norm, double dip, double azimuth) {
    // Horizontal part turned from +y toward +x by azimuth; dip below the
    // horizontal.
    return norm * Eigen::Vector3d(std::cos(dip) * std::sin(azimuth), std::cos(dip) * std::cos(azimuth), -std::sin(dip));
}

struct Samples {
    std::vector<double> gyro, acc, mag;
    std::vector<Eigen::Quaterniond> truth;
    std::vector<double> time;
};

// Sample k holds the rate that turns the truth from t(k-1) to t(k) exactly
// (the filter's own step), and gravity and field at t(k).
Samples Simulate(const std::vector<Phase>& phases, double duration, double ts, unsigned seed,
                 double disturbStart = -1, double disturbEnd = -1) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Samples s;
    const int n = int(std::lround(duration / ts));
    Eigen::Quaterniond previous = TrueOrientation(phases, -ts);
    const Eigen::Vector3d earthField = Field(kFieldNorm, kFieldDip, 0);
    const Eigen::Vector3d otherField = Field(65, 30 * kDeg, 40 * kDeg);
    for (int k = 0; k < n; k++) {
        const double t = k * ts;
        const Eigen::Quaterniond q = TrueOrientation(phases, t);
        const Eigen::AngleAxisd turn(previous.conjugate() * q);
        const Eigen::Vector3d rate = turn.axis() * turn.angle() / ts;
        const Eigen::Matrix3d toSensor = q.conjugate().toRotationMatrix();
        const bool disturbed = t >= disturbStart && t < disturbEnd;
        const Eigen::Vector3d acc = toSensor * Eigen::Vector3d(0, 0, kGravity);
        const Eigen::Vector3d mag = toSensor * (disturbed ? otherField : earthField);
        for (int i = 0; i < 3; i++) {
            s.gyro.push_back(rate[i] + kBias[i] + kGyroNoise * normal(rng));
            s.acc.push_back(acc[i] + kAccNoise * normal(rng));
            s.mag.push_back(mag[i] + kMagNoise * normal(rng));
        }
        s.truth.push_back(q);
        s.time.push_back(t);
        previous = q;
    }
    return s;
}

Eigen::Quaterniond ToEigen(const double q[4]) {
    return Eigen::Quaterniond(q[0], q[1], q[2], q[3]);
}

// Angle between the true and estimated vertical, seen from the sensor.
double InclinationError(const double q6[4], const Eigen::Quaterniond& truth) {
    const Eigen::Vector3d up = ToEigen(q6).conjugate() * Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d trueUp = truth.conjugate() * Eigen::Vector3d::UnitZ();
    return std::atan2(up.cross(trueUp).norm(), up.dot(trueUp));
}

// The turn about the earth's vertical in the estimate's error.
double HeadingError(const double q9[4], const Eigen::Quaterniond& truth) {
    const Eigen::Quaterniond e = ToEigen(q9) * truth.conjugate();
    double a = 2 * std::atan2(e.z(), e.w());
    if (a > kPi)
        a -= 2 * kPi;
    if (a < -kPi)
        a += 2 * kPi;
    return a;
}

// Bounds, worked out from the noise and the filter's time constants (the
// worst case is at 100 Hz, the lowest rate):
// - Bias after rest: the rest low-pass of the gyroscope (0.5 s, noise
//   bandwidth about 1.11 x 0.45 Hz = 0.5 Hz) leaves sigma 0.003 x
//   sqrt(2 x 0.5 x 0.01) = 3e-4 rad/s = 0.017 deg/s per axis before the bias
//   filter averages it further; 3 sigma: 0.05 deg/s.
// - Inclination: a residual bias of 0.05 deg/s lags the 3 s second-order
//   low-pass by tau, 0.15 deg; gyroscope noise over those 3 s adds
//   0.003 x sqrt(0.01 x 3) = 5e-4 rad (3 sigma 0.09 deg); accelerometer noise
//   through the low-pass (bandwidth 0.083 Hz) adds
//   0.05 x sqrt(2 x 0.083 x 0.01) / 9.81, 0.012 deg. Bound 0.3 deg.
// - Heading: inclination error times tan(60 deg), 0.52 deg; residual
//   vertical bias times the heading time constant (18 s at the halved gain
//   before a reference exists), 0.9 deg; field noise (0.02 rad on the 25-unit
//   horizontal field) through a gain of 0.0011, 0.03 deg. Bound 1.5 deg.
const double kRestBiasBound = 0.05 * kDeg;
const double kInclinationBound = 0.3 * kDeg;
const double kHeadingBound = 1.5 * kDeg;

class OrientationFilterMotion : public ::testing::TestWithParam<double> {};

// Rest, motion, rest, motion, rest.
const std::vector<Phase> kRestAndMotion = {
    {0, 10, false}, {10, 50, true}, {50, 60, false}, {60, 100, true}, {100, 110, false}};

TEST_P(OrientationFilterMotion, InclinationHeadingRestAndBias) {
    const double ts = GetParam();
    const Samples s = Simulate(kRestAndMotion, 110, ts, 1234);
    const int n = int(s.time.size());
    OrientationFilter f(ts, ts, ts);

    double worstInclination = 0, worstHeading = 0, sumInclination2 = 0, sumHeading2 = 0;
    int counted = 0;
    bool restWhileMoving = false;
    int restSamplesMissed = 0;
    Eigen::Vector3d biasAfterFirstRest = Eigen::Vector3d::Zero();
    for (int k = 0; k < n; k++) {
        f.Update(&s.gyro[3 * k], &s.acc[3 * k], &s.mag[3 * k]);
        const double t = s.time[k];
        if (Envelope(kRestAndMotion, t) > 0.01 && f.GetRestDetected())
            restWhileMoving = true;
        // 1.5 s of rest time after the rest low-passes (0.5 s) have let go of
        // the motion: up to 2 s after the ramp for rates of up to 2 rad/s.
        const bool settledRest = (t >= 4 && t < 10) || (t >= 54 && t < 60) || (t >= 104);
        if (settledRest && !f.GetRestDetected())
            restSamplesMissed++;
        if (t < 10 && t + ts >= 10 - 1e-9) {
            double b[3];
            f.GetBiasEstimate(b);
            biasAfterFirstRest = Eigen::Vector3d(b[0], b[1], b[2]);
        }
        // Settled: the first rest has estimated the bias and the heading's
        // start-up gain has run its course (9 s).
        if (t < 20)
            continue;
        double q6[4], q9[4];
        f.GetQuaternion6D(q6);
        f.GetQuaternion9D(q9);
        const double inc = InclinationError(q6, s.truth[k]);
        const double head = HeadingError(q9, s.truth[k]);
        worstInclination = std::max(worstInclination, inc);
        worstHeading = std::max(worstHeading, std::fabs(head));
        sumInclination2 += inc * inc;
        sumHeading2 += head * head;
        counted++;
    }
    const Eigen::Vector3d biasError = biasAfterFirstRest - kBias;
    std::printf("[ figures  ] %.0f Hz: inclination max %.3f deg rms %.3f deg; heading max %.3f deg rms %.3f deg; "
                "bias error after first rest %.4f deg/s\n",
                1 / ts, worstInclination / kDeg, std::sqrt(sumInclination2 / counted) / kDeg, worstHeading / kDeg,
                std::sqrt(sumHeading2 / counted) / kDeg, biasError.norm() / kDeg);

    EXPECT_EQ(restSamplesMissed, 0);
    EXPECT_FALSE(restWhileMoving);
    EXPECT_LT(biasError.cwiseAbs().maxCoeff(), kRestBiasBound);
    EXPECT_LT(worstInclination, kInclinationBound);
    EXPECT_LT(worstHeading, kHeadingBound);
}

// In motion the bias is seen only through the drift of the inclination,
// with a horizontal measurement variance of 1000100 (0.01 deg/s)^2 against
// the initial 2500: each sample moves the estimate by about 1/400 of the
// error, for the components that lie horizontal at that moment, and the
// component along the sensor's z axis (which this motion tilts by at most
// about 60 deg) is seen least. So convergence takes minutes, not seconds.
// Bounds: after 150 s the error is below a third of the injected 0.71 deg/s
// (0.25 deg/s), and each component lies within twice the standard deviation
// the filter reports for it (the square root of its covariance diagonal).
TEST_P(OrientationFilterMotion, BiasConvergesInMotion) {
    const double ts = GetParam();
    const std::vector<Phase> moving = {{0, 180, true}};
    const Samples s = Simulate(moving, 180, ts, 99);
    OrientationFilterParams p;
    p.motionBiasEstimationEnabled = true;
    p.restBiasEstimationEnabled = false;
    OrientationFilter f(p, ts, ts, ts);
    const int n = int(s.time.size());
    double worstLate = 0;
    for (int k = 0; k < n; k++) {
        f.Update(&s.gyro[3 * k], &s.acc[3 * k], &s.mag[3 * k]);
        ASSERT_FALSE(f.GetRestDetected());
        if (s.time[k] >= 150) {
            double b[3];
            f.GetBiasEstimate(b);
            worstLate = std::max(worstLate, (Eigen::Vector3d(b[0], b[1], b[2]) - kBias).norm());
        }
    }
    double b[3];
    const double sigma = f.GetBiasEstimate(b);
    const Eigen::Vector3d error = Eigen::Vector3d(b[0], b[1], b[2]) - kBias;
    std::printf("[ figures  ] %.0f Hz: bias error in motion after 150 s at most %.3f deg/s (started at %.3f), "
                "reported sigma %.3f deg/s\n",
                1 / ts, worstLate / kDeg, kBias.norm() / kDeg, sigma / kDeg);
    EXPECT_LT(worstLate, 0.25 * kDeg);
    for (int i = 0; i < 3; i++) {
        const double axisSigma = std::sqrt(f.GetState().biasCovariance[4 * i]) * kDeg / 100;
        EXPECT_LT(std::fabs(error[i]), 2 * axisSigma) << i;
        EXPECT_LT(std::fabs(error[i]), sigma) << i;
    }
}

// From 60 s to 70 s the sensor sits in a field of norm 65 (30 % more),
// dip 30 deg and a horizontal part turned by 40 deg. The reference, taken
// while turning in the earth's field, rejects it at once (the 0.05 s
// norm-and-dip low-pass needs a few samples to move 10 %); the heading
// correction stays suspended for those 10 s (the rejection time, paid back
// to 0 long before, stays far below 60 s); a candidate would need 20 s to
// become the reference, so the old one stays. After the field returns the
// flag clears after 0.5 s of matching samples plus the low-pass's settling.
TEST_P(OrientationFilterMotion, MagneticDisturbanceIsRejected) {
    const double ts = GetParam();
    const std::vector<Phase> phases = {{0, 3, false}, {3, 100, true}};
    const Samples s = Simulate(phases, 100, ts, 7, 60, 70);
    OrientationFilter f(ts, ts, ts);
    const int n = int(s.time.size());
    double detectedAt = -1, clearedAt = -1, frozenHeading = 0, worstHeading = 0;
    double referenceNormBefore = 0, referenceDipBefore = 0;
    bool flagDuring = true, frozen = true;
    for (int k = 0; k < n; k++) {
        f.Update(&s.gyro[3 * k], &s.acc[3 * k], &s.mag[3 * k]);
        const double t = s.time[k];
        const bool disturbed = f.GetMagneticDisturbanceDetected();
        if (t >= 30 && t < 60) {
            ASSERT_FALSE(disturbed) << t;
            referenceNormBefore = f.GetMagneticReferenceNorm();
            referenceDipBefore = f.GetMagneticReferenceDip();
        }
        if (t >= 60 && detectedAt < 0 && disturbed) {
            detectedAt = t;
            frozenHeading = f.GetHeadingDelta();
        }
        if (detectedAt >= 0 && t < 70) {
            flagDuring = flagDuring && disturbed;
            frozen = frozen && f.GetHeadingDelta() == frozenHeading;
        }
        if (t >= 70 && clearedAt < 0 && !disturbed)
            clearedAt = t;
        if ((t >= 30 && t < 60) || t >= 75) {
            double q9[4];
            f.GetQuaternion9D(q9);
            worstHeading = std::max(worstHeading, std::fabs(HeadingError(q9, s.truth[k])));
        }
    }
    std::printf("[ figures  ] %.0f Hz: disturbance detected after %.3f s, cleared %.3f s after it ended; reference "
                "norm %.2f dip %.2f deg; heading error outside the disturbance at most %.3f deg\n",
                1 / ts, detectedAt - 60, clearedAt - 70, referenceNormBefore, referenceDipBefore / kDeg,
                worstHeading / kDeg);
    // The reference is the earth's field, within the noise.
    EXPECT_NEAR(referenceNormBefore, kFieldNorm, 0.5);
    EXPECT_NEAR(referenceDipBefore, kFieldDip, 1 * kDeg);
    EXPECT_GE(detectedAt, 60);
    EXPECT_LT(detectedAt, 60.1);
    EXPECT_TRUE(flagDuring);
    EXPECT_TRUE(frozen);
    EXPECT_GE(clearedAt, 70.5);
    EXPECT_LT(clearedAt, 70.7);
    EXPECT_FALSE(f.GetMagneticDisturbanceDetected());
    EXPECT_NEAR(f.GetMagneticReferenceNorm(), kFieldNorm, 0.5);
    // The rejection time spent (10 s) is paid back at 2 s per second.
    EXPECT_EQ(f.GetState().magRejectionTime, 0.0);
    EXPECT_LT(worstHeading, kHeadingBound);
}

INSTANTIATE_TEST_SUITE_P(Rates, OrientationFilterMotion, ::testing::Values(0.01, 0.005, 0.0025));

} // namespace
