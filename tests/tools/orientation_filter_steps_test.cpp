#include "tools/orientation_filter.h"

#include "orientation_filter_state_compare.h"

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kDeg = kPi / 180;

using F = OrientationFilter;

// A filter that has seen a little of everything, so that a skipped sample
// has plenty of state it could disturb.
OrientationFilter BusyFilter() {
    OrientationFilterParams p;
    p.motionBiasEstimationEnabled = true;
    OrientationFilter f(p, 0.01, 0.01, 0.01);
    for (int i = 0; i < 300; i++) {
        const double t = i * 0.01;
        const double gyro[3] = {0.2 * std::sin(t), 0.1, -0.3 * std::cos(2 * t)};
        const double acc[3] = {0.4 * std::sin(t), -0.2, 9.7};
        const double mag[3] = {20 * std::cos(t), 20 * std::sin(t), -40};
        f.Update(gyro, acc, mag);
    }
    return f;
}

TEST(OrientationFilterSamples, ZeroAccelerometerAndMagnetometerSamplesAreSkipped) {
    OrientationFilter f = BusyFilter();
    const OrientationFilterState before = f.GetState();
    const double zero[3] = {0.0, -0.0, 0.0};
    f.UpdateAccelerometer(zero);
    f.UpdateMagnetometer(zero);
    ExpectSameState(before, f.GetState());
}

TEST(OrientationFilterSamples, SamplesWithAComponentNotFiniteAreSkippedWhole) {
    const double bad[] = {kNaN, kInf, -kInf};
    for (int sensor = 0; sensor < 3; sensor++) {
        for (int component = 0; component < 3; component++) {
            for (double value : bad) {
                OrientationFilter f = BusyFilter();
                const OrientationFilterState before = f.GetState();
                double sample[3] = {0.1, 0.2, 9.0};
                sample[component] = value;
                if (sensor == 0)
                    f.UpdateGyroscope(sample);
                else if (sensor == 1)
                    f.UpdateAccelerometer(sample);
                else
                    f.UpdateMagnetometer(sample);
                SCOPED_TRACE(testing::Message() << "sensor " << sensor << " component " << component << " " << value);
                ExpectSameState(before, f.GetState());
            }
        }
    }
    // Finite, but with a norm that overflows (any sensor) or underflows to
    // zero (magnetometer: no direction, and the dip would divide by zero).
    const double huge[3] = {1e200, 0, 1}, tiny[3] = {1e-170, 0, -1e-170};
    for (int sensor = 0; sensor < 4; sensor++) {
        OrientationFilter f = BusyFilter();
        const OrientationFilterState before = f.GetState();
        if (sensor == 0)
            f.UpdateGyroscope(huge);
        else if (sensor == 1)
            f.UpdateAccelerometer(huge);
        else if (sensor == 2)
            f.UpdateMagnetometer(huge);
        else
            f.UpdateMagnetometer(tiny);
        SCOPED_TRACE(testing::Message() << "extreme sample, case " << sensor);
        ExpectSameState(before, f.GetState());
    }
    // And the filter goes on as if the bad samples had never come.
    OrientationFilter clean = BusyFilter(), hit = BusyFilter();
    const double gyro[3] = {0.1, 0.0, 0.2}, acc[3] = {0.0, 0.3, 9.8}, mag[3] = {15, 10, -40};
    const double nanSample[3] = {kNaN, kNaN, kNaN};
    hit.Update(nanSample, nanSample, nanSample);
    for (int i = 0; i < 100; i++) {
        clean.Update(gyro, acc, mag);
        hit.Update(gyro, acc, mag);
    }
    ExpectSameState(clean.GetState(), hit.GetState());
}

TEST(OrientationFilterGyroscope, StillSensorComesToRestWithThe150thSample) {
    OrientationFilter f(0.01, 0.01, 0.01);
    const double gyro[3] = {0.001, -0.002, 0.0005}, acc[3] = {0.1, -0.2, 9.8};
    for (int i = 1; i <= 150; i++) {
        f.Update(gyro, acc);
        EXPECT_EQ(f.GetRestDetected(), i >= 150) << i;
    }
    // 150 additions of 0.01 (rounded sum)
    double sum = 0;
    for (int i = 0; i < 150; i++)
        sum += 0.01;
    EXPECT_EQ(f.GetState().restTime, sum);
    EXPECT_GE(sum, 1.5);
    double dev[3];
    f.GetRelativeRestDeviations(dev);
    EXPECT_NEAR(dev[0], 0, 1e-12);
    EXPECT_NEAR(dev[1], 0, 1e-12);
}

TEST(OrientationFilterGyroscope, SteadyTurnAboveTheBiasLimitIsNeverRest) {
    OrientationFilter f(0.01, 0.01, 0.01);
    const double gyro[3] = {0, 0, 3 * kDeg}, acc[3] = {0, 0, 9.81};
    for (int i = 0; i < 1000; i++) {
        f.Update(gyro, acc);
        ASSERT_FALSE(f.GetRestDetected()) << i;
    }
    EXPECT_NEAR(f.GetState().restSquaredDeviations[0], 0, 1e-20);
}

TEST(OrientationFilterGyroscope, Integration) {
    OrientationFilter f(0.01);
    const double bias[3] = {0.01, -0.02, 0.03};
    f.SetBiasEstimate(bias, -1);
    f.UpdateGyroscope(bias);
    double q[4];
    f.GetQuaternion3D(q);
    EXPECT_EQ(q[0], 1.0);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[3], 0.0);

    // 1 rad/s about z for 1 s: half-angle 0.5.
    OrientationFilter g(0.01);
    const double rate[3] = {0, 0, 1};
    for (int i = 0; i < 100; i++)
        g.UpdateGyroscope(rate);
    g.GetQuaternion3D(q);
    EXPECT_NEAR(q[0], std::cos(0.5), 1e-12);
    EXPECT_NEAR(q[3], std::sin(0.5), 1e-12);
    EXPECT_EQ(q[1], 0.0);

    OrientationFilter h(0.01);
    for (int i = 0; i < 100; i++)
        h.UpdateGyroscope(0.02, rate);
    h.GetQuaternion3D(q);
    EXPECT_NEAR(q[0], std::cos(1.0), 1e-12);
    EXPECT_NEAR(q[3], std::sin(1.0), 1e-12);
    // The explicit time does not change the rest low-pass's clock.
    EXPECT_EQ(h.GetState().restGyroLowPassState[0], g.GetState().restGyroLowPassState[0]);

    // The body turn is applied on the right: a turn about sensor x after a
    // quarter turn about z is a turn about earth y.
    OrientationFilter k(0.01);
    const double xRate[3] = {kPi / 2, 0, 0};
    k.UpdateGyroscope(1.0, rate);             // quarter turn needs pi/2 s at 1 rad/s
    OrientationFilterState s = k.GetState();
    const double quarterZ[4] = {std::sqrt(0.5), 0, 0, std::sqrt(0.5)};
    F::CopyVector(quarterZ, 4, s.gyroQuaternion);
    k.SetState(s);
    k.UpdateGyroscope(1.0, xRate);
    k.GetQuaternion3D(q);
    const double x[3] = {1, 0, 0};
    double r[3];
    F::RotateVector(q, x, r); // sensor x -> earth: quarter about sensor x keeps it, then z-turn to y
    EXPECT_NEAR(r[1], 1, 1e-12);
    const double z[3] = {0, 0, 1};
    F::RotateVector(q, z, r); // sensor z -> sensor -y -> earth x
    EXPECT_NEAR(r[0], 1, 1e-12);

    // Not a finite time to integrate over, or a turn angle that overflows:
    // no turn.
    OrientationFilter n(0.01);
    n.UpdateGyroscope(kNaN, rate);
    n.UpdateGyroscope(kInf, rate);
    const double fast[3] = {0, 0, 10};
    n.UpdateGyroscope(1e308, fast);
    n.GetQuaternion3D(q);
    EXPECT_EQ(q[0], 1.0);
}

TEST(OrientationFilterAccelerometer, FirstSampleCorrections) {
    const double s = std::sqrt(0.5);
    const struct {
        double acc[3];
        double correction[4];
        double rate;
    } cases[] = {
        {{0, 0, 9.81}, {1, 0, 0, 0}, 0},
        {{9.81, 0, 0}, {s, 0, -s, 0}, (kPi / 2) / 0.01},
        {{0, 0, -9.81}, {0, 1, 0, 0}, kPi / 0.01},
    };
    for (const auto& c : cases) {
        OrientationFilter f(0.01);
        f.UpdateAccelerometer(c.acc);
        const OrientationFilterState& st = f.GetState();
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(st.accQuaternion[i], c.correction[i], 1e-15) << c.acc[0] << " " << c.acc[2] << " " << i;
        EXPECT_NEAR(st.accCorrectionRate, c.rate, 1e-9);
        double q6[4], up[3];
        f.GetQuaternion6D(q6);
        F::RotateVector(q6, c.acc, up);
        EXPECT_NEAR(up[2], 9.81, 1e-12);
    }
}

TEST(OrientationFilterAccelerometer, BiasFlagsDecideCovarianceAndBias) {
    const double gyro[3] = {0.5, -0.4, 0.3}, acc[3] = {1.0, 0.5, 9.7};
    OrientationFilterParams off;
    off.restBiasEstimationEnabled = false;
    OrientationFilter a(off, 0.01);
    for (int i = 0; i < 50; i++)
        a.Update(gyro, acc);
    EXPECT_EQ(a.GetState().biasCovariance[0], 2500.0);
    EXPECT_EQ(a.GetState().motionBiasMatrixState[0], 1e12);
    EXPECT_EQ(a.GetState().motionBiasVectorState[3], 1e12);

    // Default flags, moving: only the covariance grows, by 0.01 per sample,
    // from below the cap.
    OrientationFilter b(0.01);
    OrientationFilterState s = b.GetState();
    F::ScaledIdentity3(1000, s.biasCovariance);
    s.biasCovariance[1] = 7;
    b.SetState(s);
    for (int i = 0; i < 50; i++) {
        const double turning[3] = {0.5 * std::sin(0.3 * i), -0.4, 0.3};
        b.Update(turning, acc);
    }
    EXPECT_FALSE(b.GetRestDetected());
    EXPECT_NEAR(b.GetState().biasCovariance[0], 1000.5, 1e-9);
    EXPECT_NEAR(b.GetState().biasCovariance[8], 1000.5, 1e-9);
    EXPECT_EQ(b.GetState().biasCovariance[1], 7.0);
    EXPECT_EQ(b.GetState().bias[0], 0.0);

    // A fresh filter starts at the cap, 2500 (0.5 deg/s squared in units of
    // 0.01 deg/s), and moving it stays there.
    OrientationFilter fresh(0.01);
    for (int i = 0; i < 200; i++) {
        const double turning[3] = {0.5 * std::sin(0.3 * i), -0.4, 0.3};
        fresh.Update(turning, acc);
    }
    ASSERT_FALSE(fresh.GetRestDetected());
    double expected[9];
    F::ScaledIdentity3(2500, expected);
    ExpectSameDoubles(fresh.GetState().biasCovariance, expected, 9, "fresh, moving");

    // One accelerometer sample of 1e6 s would add 1e6 to the variance; it adds
    // no more than the cap itself: from 1000 to 3500, and there it stops. (No
    // accelerometer reading can pass a rest threshold of 0.)
    OrientationFilter slow(0.01, 1e6);
    slow.SetRestDetectionThresholds(2, 0, 0.1);
    s = slow.GetState();
    F::ScaledIdentity3(1000, s.biasCovariance);
    slow.SetState(s);
    for (int i = 0; i < 3; i++)
        slow.Update(gyro, acc);
    ASSERT_FALSE(slow.GetRestDetected());
    F::ScaledIdentity3(3500, expected);
    ExpectSameDoubles(slow.GetState().biasCovariance, expected, 9, "long sample time");
}

TEST(OrientationFilterAccelerometer, BiasIsClippedToTheLimit) {
    // 2 deg/s with the truncated factor: 2 x 0.01745329251.
    const double limit = 0.03490658502;
    OrientationFilterParams p;
    p.motionBiasEstimationEnabled = true;
    OrientationFilter f(p, 0.01);
    const double big[3] = {0.1, -0.1, 0.02};
    f.SetBiasEstimate(big, -1);
    const double gyro[3] = {0.3, 0.2, 0.1}, acc[3] = {2.0, 1.0, 9.5};
    f.Update(gyro, acc);
    double bias[3];
    f.GetBiasEstimate(bias);
    EXPECT_EQ(bias[0], limit);
    EXPECT_EQ(bias[1], -limit);
    EXPECT_LT(std::fabs(bias[2]), limit);
    for (int i = 0; i < 500; i++) {
        const double g[3] = {2 * std::sin(0.05 * i), 1.0, -1.5};
        f.Update(g, acc);
        f.GetBiasEstimate(bias);
        for (double v : bias)
            ASSERT_LE(std::fabs(v), limit);
    }
}

TEST(OrientationFilterAccelerometer, RestPullsTheBiasTowardTheStillGyroscope) {
    OrientationFilter f(0.01);
    const double truth[3] = {0.004, -0.006, 0.002};
    const double acc[3] = {0.0, 0.0, 9.81};
    for (int i = 0; i < 1000; i++)
        f.Update(truth, acc);
    ASSERT_TRUE(f.GetRestDetected());
    double bias[3];
    const double sigma = f.GetBiasEstimate(bias);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(bias[i], truth[i], 2e-4) << i;
    EXPECT_LT(sigma, 0.1 * kDeg);
}

// One motion-bias update against the Kalman equations written out with a
// second linear-algebra library: K = P' R^T (W + R P' R^T)^-1, bias += K err,
// P'' = P' - K R P', with P' = P plus the process variance on the diagonal.
// On the first sample the low-passes only average, so R and R bias are
// unfiltered and err = (-e6y / Ts, e6x / Ts, -(R bias)z).
TEST(OrientationFilterAccelerometer, MotionBiasUpdateIsTheKalmanUpdate) {
    OrientationFilterParams params;
    params.motionBiasEstimationEnabled = true;
    OrientationFilter f(params, 0.01);
    OrientationFilterState s = f.GetState();
    const Eigen::Quaterniond gyroQ(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()));
    s.gyroQuaternion[0] = gyroQ.w();
    s.gyroQuaternion[1] = gyroQ.x();
    s.gyroQuaternion[2] = gyroQ.y();
    s.gyroQuaternion[3] = gyroQ.z();
    const double p0[9] = {2000, 300, -100, 300, 800, 50, -100, 50, 1500};
    F::CopyVector(p0, 9, s.biasCovariance);
    const double bias0[3] = {0.01, -0.005, 0.02};
    F::CopyVector(bias0, 3, s.bias);
    f.SetState(s);

    const double acc[3] = {1.5, -2.0, 9.5};
    f.UpdateAccelerometer(acc);

    const Eigen::Vector3d e6 = (gyroQ * Eigen::Vector3d(acc[0], acc[1], acc[2])).normalized();
    double q6[4];
    f.GetQuaternion6D(q6);
    const Eigen::Matrix3d r = Eigen::Quaterniond(q6[0], q6[1], q6[2], q6[3]).toRotationMatrix();
    EXPECT_NEAR((r * Eigen::Vector3d(acc[0], acc[1], acc[2]).normalized()).z(), 1.0, 1e-12);
    const Eigen::Vector3d bias(bias0[0], bias0[1], bias0[2]);
    const double limit = 2 * 0.01745329251;
    Eigen::Vector3d err(-e6.y() / 0.01, e6.x() / 0.01, -(r * bias).z());
    err = err.cwiseMax(-limit).cwiseMin(limit);
    Eigen::Matrix3d p = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(p0);
    p.diagonal().array() += 0.01;
    const Eigen::Matrix3d w = Eigen::Vector3d(1000100, 1000100, 1.0001e10).asDiagonal();
    const Eigen::Matrix3d k = p * r.transpose() * (w + r * p * r.transpose()).inverse();
    const Eigen::Vector3d expectedBias = (bias + k * err).cwiseMax(-limit).cwiseMin(limit);
    const Eigen::Matrix3d expectedP = p - k * r * p;

    double b[3];
    f.GetBiasEstimate(b);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(b[i], expectedBias[i], 1e-12) << i;
    EXPECT_GT(std::fabs(b[0] - bias0[0]), 1e-5); // the update did move it
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(f.GetState().biasCovariance[3 * i + j], expectedP(i, j), 1e-9) << i << j;
}

class MagnetometerStep : public ::testing::Test {
protected:
    // A field of norm 50 and dip 60 deg along +y in the earth frame.
    static void EarthField(double out[3]) {
        out[0] = 0;
        out[1] = 50 * std::cos(60 * kDeg);
        out[2] = -50 * std::sin(60 * kDeg);
    }
};

TEST_F(MagnetometerStep, FirstSampleSetsTheHeadingAtOnce) {
    OrientationFilter f(0.01);
    const double mag[3] = {1, 1, -1};
    f.UpdateMagnetometer(mag);
    EXPECT_EQ(f.GetHeadingDelta(), std::atan2(1.0, 1.0));
    double q9[4], m[3];
    f.GetQuaternion9D(q9);
    F::RotateVector(q9, mag, m);
    EXPECT_NEAR(m[0], 0, 1e-15);
    EXPECT_NEAR(m[1], std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(m[2], -1, 1e-15);

    // A reset leaves the rejection time at its limit of 60 s: the first
    // sample after it is still within the limit and uses one sample time of
    // it, the second is beyond and uses none.
    for (int run = 0; run < 2; run++) {
        f.ResetState();
        f.UpdateMagnetometer(mag);
        EXPECT_EQ(f.GetState().magRejectionTime, 60.0 + 0.01) << run;
        f.UpdateMagnetometer(mag);
        EXPECT_EQ(f.GetState().magRejectionTime, 60.0 + 0.01) << run;
    }
}

TEST_F(MagnetometerStep, StartUpGainEndsAfterThe899thSample) {
    OrientationFilter f(0.01);
    double mag[3];
    EarthField(mag);
    for (int n = 1; n <= 899; n++) {
        EXPECT_GT(f.GetState().magInitGain, 0.0) << n;
        EXPECT_NEAR(f.GetState().magInitGain, 1.0 / n, 1e-12);
        f.UpdateMagnetometer(mag);
    }
    EXPECT_EQ(f.GetState().magInitGain, 0.0);
}

TEST_F(MagnetometerStep, StillSensorNeverGetsAReference) {
    OrientationFilter f(0.01);
    const double gyro[3] = {0, 0, 0}, acc[3] = {0, 0, 9.81};
    double mag[3];
    EarthField(mag);
    for (int i = 0; i < 2000; i++)
        f.Update(gyro, acc, mag);
    EXPECT_TRUE(f.GetMagneticDisturbanceDetected());
    EXPECT_EQ(f.GetMagneticReferenceNorm(), 0.0);
    EXPECT_TRUE(f.GetRestDetected());
    // Turn the field a little: the correction runs at half the gain.
    const double turned[3] = {50 * std::cos(60 * kDeg) * std::sin(0.1), 50 * std::cos(60 * kDeg) * std::cos(0.1),
                              -50 * std::sin(60 * kDeg)};
    const double before = f.GetHeadingDelta();
    f.Update(gyro, acc, turned);
    const double k = f.GetCoefficients().magGain / 2;
    EXPECT_NEAR(f.GetHeadingDelta() - before, k * 0.1, 1e-12);
    EXPECT_NEAR(f.GetState().magCorrectionRate, k * 0.1 / 0.01, 1e-9);
}

TEST_F(MagnetometerStep, TurningSensorAcceptsTheFirstReferenceAfterFiveSeconds) {
    OrientationFilterParams p;
    p.magNormDipTimeConstant = 0;
    OrientationFilter f(p, 0.01);
    const double rate = 30 * kDeg;
    const double gyro[3] = {0, 0, rate}, acc[3] = {0, 0, 9.81};
    double earth[3];
    EarthField(earth);
    // The field seen by a sensor turning about the vertical.
    auto sensorField = [&](int i, double out[3]) {
        const double a = -rate * 0.01 * (i + 1);
        out[0] = std::cos(a) * earth[0] - std::sin(a) * earth[1];
        out[1] = std::sin(a) * earth[0] + std::cos(a) * earth[1];
        out[2] = earth[2];
    };
    double mag[3];
    // The first sample starts the candidate, 501 more match it.
    for (int i = 0; i < 501; i++) {
        sensorField(i, mag);
        f.Update(gyro, acc, mag);
        ASSERT_EQ(f.GetMagneticReferenceNorm(), 0.0) << i;
        ASSERT_TRUE(f.GetMagneticDisturbanceDetected());
    }
    sensorField(501, mag);
    f.Update(gyro, acc, mag);
    const OrientationFilterState& s = f.GetState();
    EXPECT_FALSE(s.magDisturbanceDetected);
    EXPECT_EQ(s.magReferenceNorm, s.magCandidateNorm);
    EXPECT_EQ(s.magReferenceDip, s.magCandidateDip);
    EXPECT_EQ(s.magUndisturbedTime, 0.5);
    EXPECT_NEAR(s.magReferenceNorm, 50, 1e-9);
    EXPECT_NEAR(s.magReferenceDip, 60 * kDeg, 1e-9);
    // Unfiltered: the current norm and dip are those of this very sample.
    EXPECT_NEAR(s.magNormDip[0], 50, 1e-9);
    EXPECT_NEAR(s.magNormDip[1], 60 * kDeg, 1e-9);
}

TEST_F(MagnetometerStep, DisturbanceSuspendsThenHalvesTheCorrection) {
    OrientationFilterParams p;
    p.magNormDipTimeConstant = 0;
    OrientationFilter f(p, 0.01);
    const double gyro[3] = {0, 0, 0}, acc[3] = {0, 0, 9.81};
    double mag[3];
    EarthField(mag);
    f.SetMagneticReference(50, 60 * kDeg);
    // 40 s undisturbed: the start-up ends and the rejection time is paid back.
    for (int i = 0; i < 4000; i++)
        f.Update(gyro, acc, mag);
    ASSERT_FALSE(f.GetMagneticDisturbanceDetected());
    ASSERT_EQ(f.GetState().magRejectionTime, 0.0);
    ASSERT_EQ(f.GetState().magInitGain, 0.0);

    // 15 % stronger and turned by 0.3 rad: disturbed from the first sample.
    const double strong[3] = {57.5 * std::cos(60 * kDeg) * std::sin(0.3), 57.5 * std::cos(60 * kDeg) * std::cos(0.3),
                              -57.5 * std::sin(60 * kDeg)};
    const double heading = f.GetHeadingDelta();
    int halfGainFrom = -1;
    for (int i = 0; i < 6100; i++) {
        f.Update(gyro, acc, strong);
        ASSERT_TRUE(f.GetMagneticDisturbanceDetected()) << i;
        if (f.GetHeadingDelta() != heading && halfGainFrom < 0) {
            halfGainFrom = i;
            EXPECT_NEAR(f.GetState().magCorrectionRate * 0.01,
                        f.GetCoefficients().magGain / 2 * f.GetState().magDisagreement, 1e-15);
        }
    }
    // Suspended while the used time is at most 60 s: 6000 samples of 0.01,
    // give or take the rounding of the sum.
    EXPECT_GE(halfGainFrom, 5999);
    EXPECT_LE(halfGainFrom, 6002);
}

TEST(OrientationFilterMagnetometer, UnfilteredNormAndDipWhenTheLowPassIsOff) {
    OrientationFilterParams p;
    p.magNormDipTimeConstant = 0;
    OrientationFilter f(p, 0.01);
    const double fields[3][3] = {{10, 0, -10}, {0, 30, 40}, {3, 4, 0}};
    const double norms[3] = {std::sqrt(200.0), 50, 5};
    const double dips[3] = {kPi / 4, -std::asin(0.8), 0};
    for (int i = 0; i < 3; i++) {
        f.UpdateMagnetometer(fields[i]);
        EXPECT_NEAR(f.GetState().magNormDip[0], norms[i], 1e-12);
        EXPECT_NEAR(f.GetState().magNormDip[1], dips[i], 1e-12);
    }
}

TEST(OrientationFilterMagnetometer, SlowMagnetometerDoesNotDiverge) {
    // 4 Hz magnetometer: the 0.05 s norm-and-dip low-pass has its cut-off
    // (4.5 Hz) above half the rate and passes the values through.
    OrientationFilter f(0.01, 0.01, 0.25);
    for (double v : f.GetCoefficients().magNormDipLowPassA)
        EXPECT_EQ(v, 0.0);
    const double gyro[3] = {0, 0, 0.5}, acc[3] = {0, 0, 9.81};
    for (int i = 0; i < 4000; i++) {
        f.Update(gyro, acc);
        if (i % 25 == 0) {
            const double a = -0.5 * 0.01 * (i + 1);
            const double mag[3] = {-25 * std::sin(a), 25 * std::cos(a), -43.3};
            f.UpdateMagnetometer(mag);
            const double* nd = f.GetState().magNormDip;
            ASSERT_NEAR(nd[0], std::sqrt(25.0 * 25 + 43.3 * 43.3), 1e-6) << i;
            ASSERT_NEAR(nd[1], std::atan2(43.3, 25.0), 1e-6) << i;
        }
    }
    EXPECT_TRUE(std::isfinite(f.GetHeadingDelta()));
}

TEST(OrientationFilterMagnetometer, HeadingStaysWithinAHalfTurnWhateverItsSize) {
    const double mag[3] = {1, 1, -1}; // heading pi/4
    // A state far out: both the disagreement and the delta come back.
    OrientationFilter f(0.01);
    f.SetMagneticDisturbanceRejectionEnabled(false);
    f.SetMagneticTau(-1); // gain 0
    OrientationFilterState s = f.GetState();
    s.magInitGain = 0;
    s.headingDelta = 7.5 * kPi;
    f.SetState(s);
    f.UpdateMagnetometer(mag);
    EXPECT_NEAR(f.GetState().magDisagreement, 0.75 * kPi, 1e-12);
    EXPECT_NEAR(f.GetHeadingDelta(), -0.5 * kPi, 1e-12);

    // A rejection factor below 1 raises the gain well above 1.
    OrientationFilterParams p;
    p.magTimeConstant = 0.001;
    p.rejectionFactor = 0.1;
    p.maxRejectionTime = 0;
    OrientationFilter g(p, 0.01);
    for (int i = 0; i < 500; i++) {
        const double a = 0.37 * i;
        const double m[3] = {std::sin(a), std::cos(a), -1};
        const double before = g.GetHeadingDelta();
        g.UpdateMagnetometer(m);
        const double d = g.GetState().magDisagreement, delta = g.GetHeadingDelta();
        ASSERT_LE(std::fabs(d), kPi) << i;
        ASSERT_LE(std::fabs(delta), kPi) << i;
        // The step itself, up to whole turns.
        const double step = g.GetState().magCorrectionRate * 0.01;
        const double turns = (before + step - delta) / (2 * kPi);
        ASSERT_NEAR(turns, std::round(turns), 1e-9) << i;
    }
    EXPECT_EQ(F::WrapAngle(kPi), kPi);
    EXPECT_NEAR(F::WrapAngle(101 * kPi + 0.25), -kPi + 0.25, 1e-12);
    EXPECT_NEAR(F::WrapAngle(-40 * kPi - 0.5), -0.5, 1e-12);
}

TEST(OrientationFilterSetup, UnusableTimesGiveFiniteCoefficients) {
    const double times[] = {0.0, -0.01, kNaN, kInf, -kInf};
    auto expectFinite = [](const OrientationFilter& f, const char* what, double v) {
        const OrientationFilterCoefficients& c = f.GetCoefficients();
        const double* first = &c.gyroSampleTime;
        const int n = int(sizeof(OrientationFilterCoefficients) / sizeof(double));
        for (int i = 0; i < n; i++)
            EXPECT_TRUE(std::isfinite(first[i])) << what << " " << v << " coefficient " << i;
        OrientationFilter g = f;
        const double gyro[3] = {0.1, 0.2, 0.3}, acc[3] = {0.5, 0.1, 9.8}, mag[3] = {20, 10, -40};
        for (int i = 0; i < 200; i++)
            g.Update(gyro, acc, mag);
        double q[4];
        g.GetQuaternion9D(q);
        for (double x : q)
            EXPECT_TRUE(std::isfinite(x)) << what << " " << v;
        EXPECT_TRUE(std::isfinite(g.GetBiasEstimate(nullptr))) << what << " " << v;
        EXPECT_TRUE(std::isfinite(g.GetHeadingDelta())) << what << " " << v;
        EXPECT_TRUE(std::isfinite(g.GetState().accCorrectionRate)) << what << " " << v;
        EXPECT_TRUE(std::isfinite(g.GetState().magCorrectionRate)) << what << " " << v;
        double b[3];
        g.GetBiasEstimate(b);
        for (double x : b)
            EXPECT_TRUE(std::isfinite(x)) << what << " " << v;
    };
    static_assert(sizeof(OrientationFilterCoefficients) % sizeof(double) == 0, "coefficients are all doubles");
    for (double t : times) {
        expectFinite(OrientationFilter(t, t, t), "sample times", t);
        const double OrientationFilterParams::*constants[] = {
            &OrientationFilterParams::accTimeConstant,        &OrientationFilterParams::magTimeConstant,
            &OrientationFilterParams::biasDriftTime,          &OrientationFilterParams::restFilterTimeConstant,
            &OrientationFilterParams::magNormDipTimeConstant, &OrientationFilterParams::magReferenceTimeConstant,
        };
        for (auto member : constants) {
            OrientationFilterParams p;
            const_cast<double&>(p.*member) = t;
            expectFinite(OrientationFilter(p, 0.01, 0.01, 0.01), "time constant", t);
        }
    }
}

// Runs a filter through four phases of `perPhase` samples each: still
// (rest, bias updates at rest), turning (motion bias, magnetic reference),
// huge readings of alternating sign, then tiny ones. After every sample,
// every state field and every orientation and bias output must be finite.
// Tells whether rest was detected at any sample.
void ExpectFiniteThroughEveryKindOfSample(OrientationFilter& f, int perPhase, bool* restSeen = nullptr) {
    for (int i = 0; i < 4 * perPhase; i++) {
        const int phase = i / perPhase;
        const double scales[] = {0.0, 1.0, i % 2 ? 5e153 : -5e153};
        // Kept still, the field does not turn either.
        const double turn = phase == 0 ? 0.0 : 0.05 * i;
        const double s = std::sin(turn), c = std::cos(turn);
        if (phase < 3) {
            const double scale = scales[phase];
            const double gyro[3] = {0.001 + scale * s, -0.002 + scale * c, 0.3 * scale};
            const double acc[3] = {0.1 + scale * c, -0.2, 9.8 + scale * s};
            const double mag[3] = {20 * c + scale, 20 * s, -40 + scale * s};
            f.Update(gyro, acc, mag);
        } else {
            const double tiny[3] = {1e-160 * s, 1e-160 * c, 1e-160};
            f.Update(tiny, tiny, tiny);
        }
        if (restSeen && f.GetRestDetected())
            *restSeen = true;

        double q3[4], q6[4], q9[4], b[3];
        f.GetQuaternion3D(q3);
        f.GetQuaternion6D(q6);
        f.GetQuaternion9D(q9);
        bool outputsFinite = std::isfinite(f.GetBiasEstimate(b));
        for (int k = 0; k < 4; k++)
            outputsFinite = outputsFinite && std::isfinite(q3[k]) && std::isfinite(q6[k]) && std::isfinite(q9[k]) &&
                            (k == 3 || std::isfinite(b[k]));
        SCOPED_TRACE(testing::Message() << "sample " << i);
        ASSERT_TRUE(StateIsFinite(f.GetState()));
        ASSERT_TRUE(outputsFinite);
    }
}

// Sample times far from the usual ones, one sensor's or all three, and
// samples from tiny to as large as the steps take.
TEST(OrientationFilterSamples, AnyPositiveSampleTimeKeepsEveryValueFinite) {
    const double times[] = {std::numeric_limits<double>::denorm_min(), 1e-300, 1e-12, 1e6, 1e100, 1e300,
                            std::numeric_limits<double>::max()};
    const double usual = 0.01;
    for (double t : times) {
        const double sets[][3] = {{t, t, t}, {t, usual, usual}, {usual, t, usual}, {usual, usual, t}};
        for (const auto& set : sets) {
            for (bool motionBias : {false, true}) {
                SCOPED_TRACE(testing::Message() << "sample times " << set[0] << ", " << set[1] << ", " << set[2]
                                                << "; motion bias " << motionBias);
                OrientationFilterParams p;
                p.motionBiasEstimationEnabled = motionBias;
                OrientationFilter f(p, set[0], set[1], set[2]);
                ASSERT_NO_FATAL_FAILURE(ExpectFiniteThroughEveryKindOfSample(f, 150));
            }
        }
    }
}

// Parameters far from the usual ones at the usual sample time. The bias
// measurement variance at rest is r^2 / V + r with r = (100 restBiasSigma)^2
// and V = 100 * 0.01 s / biasDriftTime = 1 / biasDriftTime; the gain inverts
// the 3x3 matrix P + w I, whose adjugate holds w^2 and whose determinant
// w^3. With the default r = 9: a drift time of 1e98 s gives w = 8.1e99
// (w^3 about 5e299, still finite); 1e120 s gives 8.1e121 (w^3 overflows, w^2
// does not); 1e300 s gives 8.1e301 (w^2 overflows); the largest double gives
// V = 5.6e-309 and w = 81 / V, past the largest double. restBiasSigma 1e40
// gives r = 1e84 and w = 1e170 (w^2 overflows), 1e100 gives r^2 past the
// largest double. The bias covariance P enters the same matrix: an initial
// bias sigma of 1e100 deg/s gives P = (100 sigma)^2 = 1e204 (its square in
// the adjugate overflows); 1e200 deg/s or more gives P past the largest
// double, and a sigma that is not a number a P that is not one either,
// before the first sample. SetBiasEstimate sets P = (5729.58 sigma)^2 for a
// sigma in rad/s: 3.3e207 for 1e100 rad/s, past the largest double from
// 1e200 rad/s. Each row keeps still long enough to come to rest, so the bias
// update at rest runs with that variance.
TEST(OrientationFilterSamples, ExtremeTimeConstantsAndSigmasKeepEveryValueFinite) {
    const double kMax = std::numeric_limits<double>::max();
    const double kTiny = std::numeric_limits<double>::denorm_min();
    struct Row {
        const char* name;
        // Null: the value is the sigma (rad/s) given to SetBiasEstimate
        // right after construction.
        double OrientationFilterParams::*member;
        double value;
    };
    using P = OrientationFilterParams;
    const Row rows[] = {
        {"bias drift time 1e98 s", &P::biasDriftTime, 1e98},
        {"bias drift time 1e120 s", &P::biasDriftTime, 1e120},
        {"bias drift time 1e300 s", &P::biasDriftTime, 1e300},
        {"bias drift time the largest double", &P::biasDriftTime, kMax},
        {"bias drift time the smallest double", &P::biasDriftTime, kTiny},
        {"rest bias sigma 1e40", &P::restBiasSigma, 1e40},
        {"rest bias sigma 1e100", &P::restBiasSigma, 1e100},
        {"rest bias sigma the smallest double", &P::restBiasSigma, kTiny},
        {"motion bias sigma 1e40", &P::motionBiasSigma, 1e40},
        {"motion bias sigma 1e100", &P::motionBiasSigma, 1e100},
        {"motion bias sigma the smallest double", &P::motionBiasSigma, kTiny},
        {"initial bias sigma 1e40", &P::initialBiasSigma, 1e40},
        {"initial bias sigma the smallest double", &P::initialBiasSigma, kTiny},
        {"initial bias sigma 1e100", &P::initialBiasSigma, 1e100},
        {"initial bias sigma 1e200", &P::initialBiasSigma, 1e200},
        {"initial bias sigma 1e300", &P::initialBiasSigma, 1e300},
        {"initial bias sigma the largest double", &P::initialBiasSigma, kMax},
        {"initial bias sigma infinite", &P::initialBiasSigma, kInf},
        {"initial bias sigma not a number", &P::initialBiasSigma, kNaN},
        {"bias sigma 1e100 rad/s set", nullptr, 1e100},
        {"bias sigma 1e200 rad/s set", nullptr, 1e200},
        {"bias sigma 1e300 rad/s set", nullptr, 1e300},
        {"bias sigma the largest double set", nullptr, kMax},
        {"bias sigma infinite set", nullptr, kInf},
        {"accelerometer time constant the largest double", &P::accTimeConstant, kMax},
        {"accelerometer time constant the smallest double", &P::accTimeConstant, kTiny},
        {"rest filter time constant the largest double", &P::restFilterTimeConstant, kMax},
        {"rest filter time constant the smallest double", &P::restFilterTimeConstant, kTiny},
        {"heading time constant the largest double", &P::magTimeConstant, kMax},
        {"heading time constant the smallest double", &P::magTimeConstant, kTiny},
        {"reference time constant the largest double", &P::magReferenceTimeConstant, kMax},
        {"norm and dip time constant the largest double", &P::magNormDipTimeConstant, kMax},
        {"norm and dip time constant the smallest double", &P::magNormDipTimeConstant, kTiny},
    };
    for (const Row& row : rows) {
        for (bool motionBias : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << "; motion bias " << motionBias);
            OrientationFilterParams p;
            if (row.member)
                p.*row.member = row.value;
            p.motionBiasEstimationEnabled = motionBias;
            OrientationFilter f(p, 0.01, 0.01, 0.01);
            if (!row.member) {
                const double zero[3] = {0.0, 0.0, 0.0};
                f.SetBiasEstimate(zero, row.value);
            }
            bool restSeen = false;
            EXPECT_NO_FATAL_FAILURE(ExpectFiniteThroughEveryKindOfSample(f, 300, &restSeen));
            EXPECT_TRUE(restSeen);
        }
    }
}

TEST(OrientationFilterBatch, EqualsTheSingleSampleOperations) {
    const int count = 400;
    std::vector<double> gyro(3 * count), acc(3 * count), mag(3 * count);
    for (int i = 0; i < count; i++) {
        const double t = i * 0.01;
        gyro[3 * i] = 0.5 * std::sin(t);
        gyro[3 * i + 1] = 0.2;
        gyro[3 * i + 2] = -0.4 * std::cos(3 * t);
        acc[3 * i] = std::sin(2 * t);
        acc[3 * i + 1] = 0.3;
        acc[3 * i + 2] = 9.7;
        mag[3 * i] = 20 * std::cos(t);
        mag[3 * i + 1] = 20 * std::sin(t);
        mag[3 * i + 2] = -40;
    }
    // One sample of each input all zero, one with a not-a-number.
    acc[3 * 100] = acc[3 * 100 + 1] = acc[3 * 100 + 2] = 0;
    mag[3 * 200 + 1] = kNaN;

    for (bool withMag : {true, false}) {
        OrientationFilterParams p;
        p.motionBiasEstimationEnabled = true;
        OrientationFilter batch(p, 0.01), single(p, 0.01);
        std::vector<double> q6(4 * count), q9(4 * count), delta(count), bias(3 * count), sigma(count);
        std::unique_ptr<bool[]> rest(new bool[count]), disturbed(new bool[count]);
        batch.UpdateBatch(gyro.data(), acc.data(), withMag ? mag.data() : nullptr, count, q6.data(), q9.data(),
                          delta.data(), bias.data(), sigma.data(), rest.get(), disturbed.get());
        for (int i = 0; i < count; i++) {
            if (withMag)
                single.Update(&gyro[3 * i], &acc[3 * i], &mag[3 * i]);
            else
                single.Update(&gyro[3 * i], &acc[3 * i]);
            double e6[4], e9[4], b[3];
            single.GetQuaternion6D(e6);
            single.GetQuaternion9D(e9);
            const double s = single.GetBiasEstimate(b);
            for (int j = 0; j < 4; j++) {
                ASSERT_EQ(q6[4 * i + j], e6[j]) << i;
                ASSERT_EQ(q9[4 * i + j], e9[j]) << i;
            }
            for (int j = 0; j < 3; j++)
                ASSERT_EQ(bias[3 * i + j], b[j]) << i;
            ASSERT_EQ(delta[i], single.GetHeadingDelta()) << i;
            ASSERT_EQ(sigma[i], s) << i;
            ASSERT_EQ(rest[i], single.GetRestDetected()) << i;
            ASSERT_EQ(disturbed[i], single.GetMagneticDisturbanceDetected()) << i;
            if (!withMag) {
                ASSERT_EQ(delta[i], 0.0);
            }
        }
        ExpectSameState(batch.GetState(), single.GetState());
    }

    // Null outputs are simply left out; count 0 writes nothing.
    OrientationFilter f(0.01);
    double out6[4] = {7, 7, 7, 7};
    f.UpdateBatch(gyro.data(), acc.data(), nullptr, 0, out6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(out6[0], 7.0);
    f.UpdateBatch(gyro.data(), acc.data(), nullptr, -5, out6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(out6[0], 7.0);
    f.UpdateBatch(gyro.data(), acc.data(), mag.data(), count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
    OrientationFilter g(0.01);
    for (int i = 0; i < count; i++)
        g.Update(&gyro[3 * i], &acc[3 * i], &mag[3 * i]);
    ExpectSameState(f.GetState(), g.GetState());
}

TEST(OrientationFilterBatch, OffsetsOfLateSamplesDoNotOverflow) {
    // Sample 715827883 of a 3-wide array starts past INT_MAX; the last int
    // sample of a 4-wide array near 2^33.
    EXPECT_EQ(F::SampleOffset(715827883, 3), 2147483649ull);
    EXPECT_EQ(F::SampleOffset(INT_MAX, 4), 8589934588ull);
    EXPECT_EQ(F::SampleOffset(INT_MAX, 3), 6442450941ull);
    EXPECT_EQ(F::SampleOffset(12, 3), 36u);
}

} // namespace
