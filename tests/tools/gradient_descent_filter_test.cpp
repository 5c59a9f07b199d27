#include "tools/gradient_descent_filter.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/test_files.h"
#include "tools/imu_reader.h"

namespace {

const double kGravity = 9.81;

ImuData Sample(double time, const Eigen::Vector3d& gyro, const Eigen::Vector3d& acc) {
    ImuData sample;
    sample.time = time;
    sample.gyro = gyro;
    sample.acc = acc;
    return sample;
}

// Angle between the verticals two orientations see in their body frames:
// the inclination error, blind to heading.
double InclinationError(const Eigen::Quaterniond& estimate, const Eigen::Quaterniond& truth) {
    const Eigen::Vector3d a = estimate.normalized().conjugate() * Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d b = truth.normalized().conjugate() * Eigen::Vector3d::UnitZ();
    return std::atan2(a.cross(b).norm(), a.dot(b));
}

TEST(GradientDescentFilter, BeforeInitializeOnlyTimeAndLastSampleMove) {
    GradientDescentFilter filter;
    const Eigen::Quaterniond untouched(0.5, 0.5, 0.5, 0.5);
    Eigen::Quaterniond out = untouched;
    EXPECT_FALSE(filter.GetQuaternion(out, 0));
    EXPECT_FALSE(filter.GetQuaternion(out, 1));
    EXPECT_TRUE(out.coeffs() == untouched.coeffs());

    filter.Update(Sample(3.5, Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 9, 0)));
    EXPECT_EQ(filter.startTime, 3.5);
    EXPECT_EQ(filter.lastSample.gyro, Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(filter.fusedQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    EXPECT_TRUE(filter.gyroQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    EXPECT_FALSE(filter.GetQuaternion(out, 0));
}

TEST(GradientDescentFilter, SelectorPicksTheEstimateAndOnlyZeroOrOneAreValid) {
    GradientDescentFilter filter;
    const Eigen::Quaterniond initial(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()));
    filter.Initialize(1.0, initial, Sample(1.0, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()));
    filter.gyroQuaternion = Eigen::Quaterniond(0, 1, 0, 0);
    Eigen::Quaterniond out(0, 0, 0, 1);
    ASSERT_TRUE(filter.GetQuaternion(out, 0));
    EXPECT_TRUE(out.coeffs() == initial.coeffs());
    ASSERT_TRUE(filter.GetQuaternion(out, 1));
    EXPECT_TRUE(out.coeffs() == Eigen::Quaterniond(0, 1, 0, 0).coeffs());
    for (uint8_t selector : {2, 3, 255}) {
        out = Eigen::Quaterniond(0, 0, 0, 1);
        EXPECT_FALSE(filter.GetQuaternion(out, selector)) << int(selector);
        EXPECT_TRUE(out.coeffs() == Eigen::Quaterniond(0, 0, 0, 1).coeffs());
    }
}

TEST(GradientDescentFilter, AtRestWithGravityAlongZBothStayIdentity) {
    GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
    const Eigen::Vector3d gravity(0, 0, kGravity);
    filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, Eigen::Vector3d::Zero(), gravity));
    for (int i = 1; i <= 500; i++)
        filter.Update(Sample(i * 0.01, Eigen::Vector3d::Zero(), gravity));
    EXPECT_TRUE(filter.fusedQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    EXPECT_TRUE(filter.gyroQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    EXPECT_EQ(filter.lastSample.time, 5.0);
}

// A constant turn of 0.5 rad/s about one axis for 2 s at 100 Hz. The
// gyroscope-only estimate applies exact increments: 1 rad in all. The fused
// estimate (no usable acceleration) adds q * (0, w dt / 2) and renormalises,
// which turns by 2 atan(w dt / 2) per step: 200 of them.
TEST(GradientDescentFilter, ConstantTurnAboutOneAxis) {
    const double rate = 0.5, dt = 0.01;
    const int steps = 200;
    for (int axis = 0; axis < 3; axis++) {
        const Eigen::Vector3d unit = Eigen::Vector3d::Unit(axis);
        GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.3);
        filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, rate * unit, Eigen::Vector3d::Zero()));
        for (int i = 1; i <= steps; i++)
            filter.Update(Sample(i * dt, rate * unit, Eigen::Vector3d::Zero()));
        const double gyroAngle = 1.0;
        const double fusedAngle = steps * 2 * std::atan(rate * dt / 2);
        const Eigen::Quaterniond expectedGyro(Eigen::AngleAxisd(gyroAngle, unit));
        const Eigen::Quaterniond expectedFused(Eigen::AngleAxisd(fusedAngle, unit));
        EXPECT_LT((filter.gyroQuaternion.coeffs() - expectedGyro.coeffs()).norm(), 1e-13) << axis;
        EXPECT_LT((filter.fusedQuaternion.coeffs() - expectedFused.coeffs()).norm(), 1e-13) << axis;
        // 2 atan(0.0025) = 0.005 - 1.04e-8 per step: the two differ by 2.1e-6 rad.
        EXPECT_NEAR(gyroAngle - fusedAngle, 2.08e-6, 0.01e-6);
    }
}

// Rates are about the sensor's own axes. Started a quarter turn about z, the
// sensor's x axis points along the world's y: a turn about the sensor's x
// is a turn about the world's y applied after the start. 100 steps of
// 0.5 rad/s for 0.01 s turn the gyroscope-only estimate by 0.5 rad, the
// fused one (no usable acceleration) by 100 * 2 atan(0.0025).
TEST(GradientDescentFilter, RatesTurnAboutTheSensorsOwnAxes) {
    const double quarter = std::acos(-1.0) / 2;
    const Eigen::Quaterniond start(Eigen::AngleAxisd(quarter, Eigen::Vector3d::UnitZ()));
    const Eigen::Vector3d rate(0.5, 0, 0);
    GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
    filter.Initialize(0.0, start, Sample(0.0, rate, Eigen::Vector3d::Zero()));
    for (int i = 1; i <= 100; i++)
        filter.Update(Sample(i * 0.01, rate, Eigen::Vector3d::Zero()));
    const Eigen::Quaterniond expectedGyro = Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitY()) * start;
    const Eigen::Quaterniond expectedFused =
        Eigen::AngleAxisd(100 * 2 * std::atan(0.0025), Eigen::Vector3d::UnitY()) * start;
    EXPECT_LT((filter.gyroQuaternion.coeffs() - expectedGyro.coeffs()).norm(), 1e-13);
    EXPECT_LT((filter.fusedQuaternion.coeffs() - expectedFused.coeffs()).norm(), 1e-13);
}

// A rate about z that grows by 0.1 rad/s each sample: the gyroscope-only
// estimate turns by w_k dt at step k, the fused one by 2 atan(m_k dt / 2)
// with the mid-point m_k = (w_(k-1) + w_k) / 2; beta plays no part without
// acceleration.
TEST(GradientDescentFilter, GyroOnlyUsesTheCurrentReadingFusedTheMidPoint) {
    const double dt = 0.01;
    GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.0);
    filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()));
    double gyroAngle = 0.0, fusedAngle = 0.0;
    for (int k = 1; k <= 50; k++) {
        filter.Update(Sample(k * dt, Eigen::Vector3d(0, 0, 0.1 * k), Eigen::Vector3d::Zero()));
        gyroAngle += 0.1 * k * dt;
        fusedAngle += 2 * std::atan((0.1 * (k - 1) + 0.1 * k) / 2 * dt / 2);
    }
    EXPECT_NEAR(2 * std::atan2(filter.gyroQuaternion.z(), filter.gyroQuaternion.w()), gyroAngle, 1e-12);
    EXPECT_NEAR(2 * std::atan2(filter.fusedQuaternion.z(), filter.fusedQuaternion.w()), fusedAngle, 1e-12);
    // Each mid-point lags the current reading by 0.05 rad/s: 50 * 0.05 * 0.01,
    // plus the shortfall of 2 atan(x) against 2 x, sum of 2/3 (0.0005 k)^3 = 1.35e-4.
    EXPECT_NEAR(gyroAngle - fusedAngle, 0.025 + 1.35e-4, 1e-5);
    EXPECT_NEAR(filter.gyroQuaternion.norm(), 1.0, 1e-14);
}

// Gravity read along +y means a quarter turn about x. An acceleration whose
// norm is exactly 1e-5 is not usable (the bound is strict): with no rate the
// fused estimate stays the identity. Twice that pulls it towards the tilt:
// at the identity the gradient is (0, -2, 0, 0), so one step adds beta dt to
// x and the turn about +x is 2 atan(beta dt).
TEST(GradientDescentFilter, AccelerationAtTheNormBoundGivesNoCorrection) {
    for (double accNorm : {1e-5, 2e-5}) {
        GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
        const Eigen::Vector3d acc(0, accNorm, 0);
        filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, Eigen::Vector3d::Zero(), acc));
        filter.Update(Sample(0.01, Eigen::Vector3d::Zero(), acc));
        if (accNorm == 1e-5) {
            EXPECT_TRUE(filter.fusedQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
        } else {
            EXPECT_NEAR(2 * std::atan2(filter.fusedQuaternion.x(), filter.fusedQuaternion.w()), 2 * std::atan(0.1 * 0.01),
                        1e-15);
            EXPECT_EQ(filter.fusedQuaternion.y(), 0.0);
            EXPECT_EQ(filter.fusedQuaternion.z(), 0.0);
        }
    }
}

TEST(GradientDescentFilter, GyroscopeBiasIsTakenOffBothEstimates) {
    const Eigen::Vector3d bias(0.02, -0.01, 0.03);
    GradientDescentFilter filter(bias, Eigen::Vector3d::Zero(), 0.1);
    filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, bias, Eigen::Vector3d::Zero()));
    for (int i = 1; i <= 100; i++)
        filter.Update(Sample(i * 0.01, bias, Eigen::Vector3d::Zero()));
    EXPECT_TRUE(filter.gyroQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    EXPECT_LT((filter.fusedQuaternion.coeffs() - Eigen::Quaterniond::Identity().coeffs()).norm(), 1e-15);
}

// A sensor at rest, tilted by theta about x, reads gravity along
// (0, sin theta, cos theta). From the identity the fused estimate turns about
// x by psi. Working the gradient out for q = (cos psi/2, sin psi/2, 0, 0):
// its part along the circle towards theta is 2 sin(psi - theta), its part
// along q itself 2 (1 - cos psi + cos theta - cos(psi - theta)); the step of
// length beta dt in the gradient's direction therefore turns psi at the rate
// 2 beta / sqrt(1 + (radial / tangential)^2), which is 2 beta at the start.
double TiltAngleAfter(double theta, double beta, double seconds) {
    double psi = 0.0;
    const double h = 1e-4;
    for (double t = 0; t < seconds - h / 2; t += h) {
        const double tangential = 2 * std::sin(theta - psi);
        if (std::abs(tangential) < 1e-9)
            break;
        const double radial = 2 * (1 - std::cos(psi) + std::cos(theta) - std::cos(psi - theta));
        psi += h * 2 * beta / std::sqrt(1 + (radial / tangential) * (radial / tangential));
        if (psi > theta)
            psi = theta;
    }
    return psi;
}

TEST(GradientDescentFilter, StaticTiltIsReachedAtTheRateBetaSets) {
    const double theta = 0.5, dt = 0.01;
    const Eigen::Vector3d gravity(0, kGravity * std::sin(theta), kGravity * std::cos(theta));
    for (double beta : {0.05, 0.1, 0.2}) {
        GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), beta);
        filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, Eigen::Vector3d::Zero(), gravity));
        // At 2 beta rad/s half of theta takes theta / (4 beta) seconds.
        const int halfSteps = static_cast<int>(std::lround(theta / (4 * beta) / dt));
        int i = 1;
        for (; i <= halfSteps; i++)
            filter.Update(Sample(i * dt, Eigen::Vector3d::Zero(), gravity));
        const double psiHalf = 2 * std::atan2(filter.fusedQuaternion.x(), filter.fusedQuaternion.w());
        EXPECT_NEAR(psiHalf, TiltAngleAfter(theta, beta, halfSteps * dt), 2 * beta * dt) << beta;
        EXPECT_NEAR(psiHalf, theta / 2, 0.01) << beta;  // whatever beta is
        EXPECT_EQ(filter.fusedQuaternion.y(), 0.0);
        EXPECT_EQ(filter.fusedQuaternion.z(), 0.0);
        // Twice the time needed: settled at theta, dithering by at most one step.
        for (; i <= 4 * halfSteps; i++)
            filter.Update(Sample(i * dt, Eigen::Vector3d::Zero(), gravity));
        const double psiEnd = 2 * std::atan2(filter.fusedQuaternion.x(), filter.fusedQuaternion.w());
        EXPECT_NEAR(psiEnd, theta, 2 * beta * dt) << beta;
        EXPECT_TRUE(filter.gyroQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    }
}

// True motion: yaw, pitch, roll = 0.8 sin(0.5 t), 0.4 sin(0.9 t),
// 0.5 sin(1.3 t) (Z-Y-X), sampled at 200 Hz for 60 s. Body rates from the
// Z-Y-X kinematics, accelerometer = gravity seen in the body frame (the
// sensor turns in place). Noise: 0.005 rad/s on the gyroscope, 0.05 m/s^2 on
// the accelerometer (fixed seed), and a constant gyroscope bias of
// (0.01, -0.02, 0.015) rad/s the filter is not told about.
struct Truth {
    static double Yaw(double t) { return 0.8 * std::sin(0.5 * t); }
    static double Pitch(double t) { return 0.4 * std::sin(0.9 * t); }
    static double Roll(double t) { return 0.5 * std::sin(1.3 * t); }
    static Eigen::Quaterniond Orientation(double t) {
        return Eigen::AngleAxisd(Yaw(t), Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(Pitch(t), Eigen::Vector3d::UnitY()) *
               Eigen::AngleAxisd(Roll(t), Eigen::Vector3d::UnitX());
    }
    static Eigen::Vector3d BodyRate(double t) {
        const double yawRate = 0.4 * std::cos(0.5 * t), pitchRate = 0.36 * std::cos(0.9 * t),
                     rollRate = 0.65 * std::cos(1.3 * t);
        const double p = Pitch(t), r = Roll(t);
        return Eigen::Vector3d(rollRate - yawRate * std::sin(p),
                               pitchRate * std::cos(r) + yawRate * std::cos(p) * std::sin(r),
                               -pitchRate * std::sin(r) + yawRate * std::cos(p) * std::cos(r));
    }
};

TEST(GradientDescentFilter, TruthCheckOfTheBodyRates) {
    // The rates must turn the true orientation into itself: q(t + h) is
    // q(t) turned by the body rate over h.
    for (double t : {0.3, 2.0, 7.7}) {
        const double h = 1e-6;
        const Eigen::Quaterniond next = Truth::Orientation(t) * Eigen::Quaterniond(Eigen::AngleAxisd(
                                                                   Truth::BodyRate(t).norm() * h, Truth::BodyRate(t).normalized()));
        EXPECT_LT((next.coeffs() - Truth::Orientation(t + h).coeffs()).norm(), 1e-11);
    }
}

TEST(GradientDescentFilter, NoisyBiasedMotionKeepsTheInclination) {
    const double dt = 0.005;
    const Eigen::Vector3d bias(0.01, -0.02, 0.015);
    std::mt19937 engine(11);
    std::normal_distribution<double> gyroNoise(0.0, 0.005), accNoise(0.0, 0.05);
    auto measure = [&](double t) {
        const Eigen::Vector3d rate = Truth::BodyRate(t) + bias +
                                     Eigen::Vector3d(gyroNoise(engine), gyroNoise(engine), gyroNoise(engine));
        const Eigen::Vector3d acc = Truth::Orientation(t).conjugate() * Eigen::Vector3d(0, 0, kGravity) +
                                    Eigen::Vector3d(accNoise(engine), accNoise(engine), accNoise(engine));
        return Sample(t, rate, acc);
    };
    GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
    filter.Initialize(0.0, Truth::Orientation(0.0), measure(0.0));
    double worst = 0.0, squares = 0.0;
    const int steps = 12000;
    for (int i = 1; i <= steps; i++) {
        const double t = i * dt;
        filter.Update(measure(t));
        const double error = InclinationError(filter.fusedQuaternion, Truth::Orientation(t));
        worst = std::max(worst, error);
        squares += error * error;
    }
    // The bias tilts the gyroscope-only estimate by up to 0.025 rad/s; the
    // correction of 2 beta = 0.2 rad/s outruns it eightfold, so the fused
    // inclination stays where the measured vertical holds it: one sample's
    // direction noise is 0.05 / 9.81 = 0.005 rad per axis and each step moves
    // at most 2 beta dt = 0.001 rad towards it. 0.02 rad (1.1 degrees) is four
    // times that noise.
    EXPECT_LT(worst, 0.02);
    EXPECT_LT(std::sqrt(squares / steps), 0.01);
    // Without the correction the bias would have tilted it far off.
    EXPECT_GT(InclinationError(filter.gyroQuaternion, Truth::Orientation(steps * dt)), 0.3);
}

TEST(GradientDescentFilter, RepeatedTimeOnlyRenormalisesTheFusedEstimate) {
    GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
    const Eigen::Quaterniond unnormalised(2, 0, 0, 0);
    filter.Initialize(1.0, unnormalised, Sample(1.0, Eigen::Vector3d(0.3, 0, 0), Eigen::Vector3d(0, 1, 0)));
    filter.Update(Sample(1.0, Eigen::Vector3d(0.5, 0, 0), Eigen::Vector3d(0, 1, 0)));
    EXPECT_TRUE(filter.fusedQuaternion.coeffs() == Eigen::Quaterniond::Identity().coeffs());
    EXPECT_TRUE(filter.gyroQuaternion.coeffs() == unnormalised.coeffs());
    EXPECT_EQ(filter.lastSample.gyro.x(), 0.5);
}

// Turning at 1 rad/s about z with no usable acceleration, sampled every
// 0.01 s up to 0.99 s; then one sample that cannot be used, then the one at
// 1.01 s. The bad sample is dropped whole, so the last step spans 0.02 s:
// the gyroscope-only estimate has turned by exactly 1.01 rad, the fused one
// by 99 steps of 2 atan(0.01 / 2) and one of 2 atan(0.02 / 2) (mid-point
// rate 1, renormalised after each step). A sample that only overflows on the
// way (a huge rate, a time far ahead) must be dropped like the others, or the
// fused estimate ends at the zero quaternion.
TEST(GradientDescentFilter, UnusableSampleIsDroppedWhole) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Eigen::Vector3d rate(0, 0, 1), noAcc = Eigen::Vector3d::Zero();
    const struct {
        const char* name;
        double time;
        Eigen::Vector3d gyro, acc;
    } cases[] = {
        {"stamped 0.5 s early", 0.5, rate, noAcc},
        {"stamped 1.01 s early", -0.01, rate, noAcc},
        {"time not a number", nan, rate, noAcc},
        {"time infinite", inf, rate, noAcc},
        {"time far ahead", 1e300, rate, noAcc},
        // Only the fused estimate overflows: it would end at zero length.
        {"time far ahead, reading no turn", 1e300, Eigen::Vector3d::Zero(), noAcc},
        {"gyroscope not a number", 1.0, Eigen::Vector3d(nan, 0, 0), noAcc},
        {"gyroscope infinite", 1.0, Eigen::Vector3d(0, -inf, 0), noAcc},
        {"gyroscope huge", 1.0, Eigen::Vector3d(0, 0, 1e308), noAcc},
        {"acceleration not a number", 1.0, rate, Eigen::Vector3d(0, 0, nan)},
        {"acceleration infinite", 1.0, rate, Eigen::Vector3d(inf, 0, 0)},
    };
    const double gyroAngle = 1.01;
    const double fusedAngle = 99 * 2 * std::atan(0.005) + 2 * std::atan(0.01);
    for (const auto& c : cases) {
        GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
        filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, rate, noAcc));
        for (int i = 1; i <= 99; i++)
            filter.Update(Sample(i * 0.01, rate, noAcc));
        const Eigen::Quaterniond fused = filter.fusedQuaternion, gyro = filter.gyroQuaternion;
        filter.Update(Sample(c.time, c.gyro, c.acc));
        EXPECT_TRUE(filter.fusedQuaternion.coeffs() == fused.coeffs()) << c.name;
        EXPECT_TRUE(filter.gyroQuaternion.coeffs() == gyro.coeffs()) << c.name;
        EXPECT_EQ(filter.lastSample.time, 0.99) << c.name;

        filter.Update(Sample(1.01, rate, noAcc));
        EXPECT_NEAR(2 * std::atan2(filter.gyroQuaternion.z(), filter.gyroQuaternion.w()), gyroAngle, 1e-12) << c.name;
        EXPECT_NEAR(2 * std::atan2(filter.fusedQuaternion.z(), filter.fusedQuaternion.w()), fusedAngle, 1e-12)
            << c.name;
        EXPECT_NEAR(filter.fusedQuaternion.norm(), 1.0, 1e-15) << c.name;
        EXPECT_EQ(filter.lastSample.time, 1.01) << c.name;
    }
}

// A sensor at rest with gravity along z whose accelerometer reads an offset
// along y. At the identity the gradient is (0, -2 ay, 2 ax, 0) for the
// normalised reading, so one step turns about x by 2 atan(beta dt) against
// the sign of ay, and not at all when the offset is taken off exactly.
TEST(GradientDescentFilter, AccelerometerBiasIsTakenOffTheReading) {
    const double beta = 0.1, dt = 0.01;
    const Eigen::Vector3d reading(0, 1, kGravity);
    const struct {
        double biasY;
        double turnAboutX;
    } cases[] = {
        {1.0, 0.0},                        // (0, 0, g): nothing to correct
        {2.0, -2 * std::atan(beta * dt)},  // (0, -1, g): tilt about -x
        {0.0, 2 * std::atan(beta * dt)},   // (0, 1, g): tilt about +x
    };
    for (const auto& c : cases) {
        GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, c.biasY, 0), beta);
        filter.Initialize(0.0, Eigen::Quaterniond::Identity(), Sample(0.0, Eigen::Vector3d::Zero(), reading));
        filter.Update(Sample(dt, Eigen::Vector3d::Zero(), reading));
        EXPECT_NEAR(2 * std::atan2(filter.fusedQuaternion.x(), filter.fusedQuaternion.w()), c.turnAboutX, 1e-15)
            << c.biasY;
        EXPECT_EQ(filter.fusedQuaternion.y(), 0.0) << c.biasY;
        EXPECT_EQ(filter.fusedQuaternion.z(), 0.0) << c.biasY;
    }
}

// What a tool does with a recording: read it, start the filter on the first
// sample, feed the rest. The recording turns at 0.5 rad/s about z for 2 s,
// gravity along z, time in milliseconds and acceleration in g.
TEST(GradientDescentFilter, RunsOverARecordedFile) {
    std::ostringstream recording;
    recording << "time_ms,gx,gy,gz,ax,ay,az\r\n";
    for (int i = 0; i <= 200; i++)
        recording << i * 10 << ",0,0,0.5,0,0,1\r\n";
    WriteTextFile("turn.csv", recording.str());

    ConsoleCapture console;
    std::vector<ImuData> samples;
    ASSERT_TRUE(LoadImuData("turn.csv", samples, 0.001, kGravity, true, false));
    GradientDescentFilter filter(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0.1);
    filter.Initialize(samples.front().time, Eigen::Quaterniond::Identity(), samples.front());
    for (std::size_t i = 1; i < samples.size(); i++)
        filter.Update(samples[i]);
    Eigen::Quaterniond gyroOnly, fused;
    ASSERT_TRUE(filter.GetQuaternion(fused, 0));
    ASSERT_TRUE(filter.GetQuaternion(gyroOnly, 1));

    EXPECT_EQ(console.Out(), "Done reading 201 imu data!\n");
    const Eigen::Quaterniond expected(Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()));
    EXPECT_LT((gyroOnly.coeffs() - expected.coeffs()).norm(), 1e-12);
    // Gravity along z agrees with a turn about z: nothing to correct.
    EXPECT_NEAR(2 * std::atan2(fused.z(), fused.w()), 400 * std::atan(0.0025), 1e-12);
}

}  // namespace
