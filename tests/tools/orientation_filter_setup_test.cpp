/*
 * Tests the filter's set-up and its stand-alone helpers: default parameters, the coefficients the
 * constructor derives from the parameters and three sample times, the fallback for unusable sample
 * times, a fresh state, and the accessors and setters. They also cover the static math the update
 * steps rely on: the first-order gain, the Butterworth low-pass with its start-up averaging, 3x3
 * inversion and products, vector helpers and quaternions. ExpectButterworth recomputes each
 * second-order design from its poles, so the coefficients are checked by a route independent of
 * the code under test. The record test pins the field order of the three structs.
 */
#include "tools/orientation_filter.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;
// Not-a-number and infinity stand for unusable sample times, time constants and sigmas in the
// tables below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using F = OrientationFilter;

// Every default is pinned here, because the coefficient and state expectations further down, such
// as 2500, 0.01 and 1000100, are computed from exactly these values.
TEST(OrientationFilterParams, DefaultsAndFlags) {
    const OrientationFilterParams p;
    EXPECT_EQ(p.accTimeConstant, 3.0);
    EXPECT_EQ(p.magTimeConstant, 9.0);
    EXPECT_FALSE(p.motionBiasEstimationEnabled);
    EXPECT_TRUE(p.restBiasEstimationEnabled);
    EXPECT_TRUE(p.magDisturbanceRejectionEnabled);
    EXPECT_EQ(p.initialBiasSigma, 0.5);
    EXPECT_EQ(p.biasDriftTime, 100.0);
    EXPECT_EQ(p.biasLimit, 2.0);
    EXPECT_EQ(p.motionBiasSigma, 0.1);
    EXPECT_EQ(p.verticalBiasFactor, 1e-4);
    EXPECT_EQ(p.restBiasSigma, 0.03);
    EXPECT_EQ(p.restMinTime, 1.5);
    EXPECT_EQ(p.restFilterTimeConstant, 0.5);
    EXPECT_EQ(p.restGyroThreshold, 2.0);
    EXPECT_EQ(p.restAccThreshold, 0.5);
    EXPECT_EQ(p.restMagThreshold, 0.1);
    EXPECT_EQ(p.magNormDipTimeConstant, 0.05);
    EXPECT_EQ(p.magReferenceTimeConstant, 20.0);
    EXPECT_EQ(p.magNormThreshold, 0.1);
    EXPECT_EQ(p.magDipThreshold, 10.0);
    EXPECT_EQ(p.newReferenceTime, 20.0);
    EXPECT_EQ(p.firstReferenceTime, 5.0);
    EXPECT_EQ(p.newReferenceMinGyro, 20.0);
    EXPECT_EQ(p.minUndisturbedTime, 0.5);
    EXPECT_EQ(p.maxRejectionTime, 60.0);
    EXPECT_EQ(p.rejectionFactor, 2.0);
}

// The Butterworth design checked a second way: the bilinear transform maps
// the analogue poles w e^(+-3i pi/4) (w the pre-warped cut-off) to z-plane
// poles whose sum and product give a1 and a2; both zeros sit at z = -1; the
// gain is 1 at rest and 1/sqrt(2) at the cut-off frequency.
void ExpectButterworth(double tau, double ts, const double b[3], const double a[2]) {
    // The cut-off frequency implied by the time constant: tau = 3 s gives about 0.075 Hz, and tau
    // = 0.05 s gives about 4.5 Hz.
    const double fc = std::sqrt(2.0) / (2 * kPi * tau);
    // Pre-warping makes the digital filter's -3 dB point land exactly on fc rather than shifted by
    // the bilinear transform.
    const double warped = 2 / ts * std::tan(kPi * fc * ts);
    // A second-order Butterworth has poles on a circle of radius w at angles +-3 pi / 4; only the
    // upper one is built because the other is its conjugate.
    const std::complex<double> s = std::polar(warped, 3 * kPi / 4);
    // Bilinear transform z = (1 + sT/2) / (1 - sT/2) of the upper pole.
    const std::complex<double> z = (1.0 + s * ts / 2.0) / (1.0 - s * ts / 2.0);
    // For a conjugate pair the denominator is 1 - (z + z*) z^-1 + z z* z^-2, so a1 is -2 Re z and
    // a2 is |z|^2.
    const double a1 = -2 * z.real();
    const double a2 = std::norm(z);
    EXPECT_NEAR(a[0], a1, 1e-12);
    EXPECT_NEAR(a[1], a2, 1e-12);
    // Both zeros at z = -1 make the numerator b0 (1 + z^-1)^2, hence b1 = 2 b0 and b2 = b0.
    EXPECT_NEAR(b[1], 2 * b[0], 1e-18);
    EXPECT_EQ(b[2], b[0]);
    // Evaluating the transfer function at z = 1 gives the gain for a constant input, which must be
    // 1.
    EXPECT_NEAR((b[0] + b[1] + b[2]) / (1 + a[0] + a[1]), 1.0, 1e-9);
    // e is z^-1 on the unit circle at the cut-off frequency.
    const std::complex<double> e = std::polar(1.0, -2 * kPi * fc * ts);
    const std::complex<double> h = (b[0] + b[1] * e + b[2] * e * e) / (1.0 + a[0] * e + a[1] * e * e);
    // The magnitude there must be the Butterworth half-power value 1/sqrt(2).
    EXPECT_NEAR(std::abs(h), 1 / std::sqrt(2.0), 1e-7);
}

TEST(OrientationFilterSetup, DefaultCoefficientsAtTenMilliseconds) {
    const OrientationFilter f(0.01, 0.01, 0.01);
    // A reference into the filter, valid only while f lives.
    const OrientationFilterCoefficients& c = f.GetCoefficients();
    // (0.5 deg/s x 100)^2; 100 x 0.01 / 100; p = (0.1 x 100)^2 = 100 gives
    // 100^2 / 0.01 + 100; r = (0.03 x 100)^2 = 9 gives 81 / 0.01 + 9.
    EXPECT_NEAR(c.initialBiasVariance, 2500, 1e-9);
    EXPECT_NEAR(c.biasProcessVariance, 0.01, 1e-15);
    EXPECT_NEAR(c.motionMeasurementVariance, 1000100, 1e-6);
    EXPECT_NEAR(c.verticalMeasurementVariance, 1.0001e10, 1e-2);
    EXPECT_NEAR(c.restMeasurementVariance, 8109, 1e-8);
    // The heading gain is 1 - exp(-Ts / tau), written with expm1 for precision: 0.01 / 9 gives
    // about 0.0011105.
    EXPECT_NEAR(c.magGain, -std::expm1(-0.01 / 9), 1e-15);
    EXPECT_NEAR(c.magGain, 0.00111049, 1e-8);
    EXPECT_NEAR(c.magReferenceGain, -std::expm1(-0.01 / 20), 1e-15);
    EXPECT_NEAR(c.magReferenceGain, 0.000499875, 1e-9);

    // Literal values for the 3 s accelerometer low-pass at 0.01 s; they pin the numbers
    // themselves, on top of the derivation checked below.
    EXPECT_NEAR(c.accLowPassB[0], 5.53709e-6, 1e-11);
    EXPECT_NEAR(c.accLowPassB[1], 1.10742e-5, 1e-10);
    EXPECT_NEAR(c.accLowPassA[0], -1.99333, 1e-5);
    EXPECT_NEAR(c.accLowPassA[1], 0.993356, 1e-6);
    // The accelerometer low-pass uses accTimeConstant 3, the three rest low-passes
    // restFilterTimeConstant 0.5, and the norm-and-dip low-pass magNormDipTimeConstant 0.05, whose
    // 4.5 Hz cut-off is below the 50 Hz half-rate.
    ExpectButterworth(3.0, 0.01, c.accLowPassB, c.accLowPassA);
    ExpectButterworth(0.5, 0.01, c.restGyroLowPassB, c.restGyroLowPassA);
    ExpectButterworth(0.5, 0.01, c.restAccLowPassB, c.restAccLowPassA);
    ExpectButterworth(0.5, 0.01, c.restMagLowPassB, c.restMagLowPassA);
    ExpectButterworth(0.05, 0.01, c.magNormDipLowPassB, c.magNormDipLowPassA);
}

TEST(OrientationFilterSetup, EachCoefficientUsesItsOwnSampleTime) {
    // Gyroscope 0.0025 s, accelerometer 0.01 s, magnetometer 0.02 s, all different, so a
    // coefficient designed with the wrong sensor's time fails.
    const OrientationFilter f(0.0025, 0.01, 0.02);
    const OrientationFilterCoefficients& c = f.GetCoefficients();
    // Each rest low-pass is designed at the sample time of the sensor it filters.
    ExpectButterworth(0.5, 0.0025, c.restGyroLowPassB, c.restGyroLowPassA);
    ExpectButterworth(0.5, 0.01, c.restAccLowPassB, c.restAccLowPassA);
    ExpectButterworth(3.0, 0.01, c.accLowPassB, c.accLowPassA);
    ExpectButterworth(0.5, 0.02, c.restMagLowPassB, c.restMagLowPassA);
    ExpectButterworth(0.05, 0.02, c.magNormDipLowPassB, c.magNormDipLowPassA);
    // The heading gain follows the magnetometer's time, 0.02 s.
    EXPECT_NEAR(c.magGain, -std::expm1(-0.02 / 9), 1e-15);
    // The bias process variance is still 0.01 with a 0.0025 s gyroscope, so it comes from the
    // accelerometer time: 100 x 0.01 / 100.
    EXPECT_NEAR(c.biasProcessVariance, 0.01, 1e-15);
}

TEST(OrientationFilterSetup, SampleTimeFallback) {
    const struct {
        double gyro, acc, mag;
        double expectedGyro, expectedAcc, expectedMag;
    } cases[] = {
        {0.01, 0, -1, 0.01, 0.01, 0.01},
        {0.01, kNaN, kNaN, 0.01, 0.01, 0.01},
        {0.005, 0.01, 0.02, 0.005, 0.01, 0.02},
        // Not finite is no sample time either.
        {0.01, kInf, -kInf, 0.01, 0.01, 0.01},
        // With no usable gyroscope time no time passes: 0, and the others
        // keep their own when they have one.
        {kNaN, 0.01, 0.02, 0, 0.01, 0.02},
        {-0.01, 0, 0, 0, 0, 0},
        {kInf, kInf, 0.02, 0, 0, 0.02},
    };
    // Each case builds its own filter; the three inputs are streamed so that a failing case can be
    // named. For example, {0.01, 0, -1} falls back to 0.01 for both the accelerometer and the
    // magnetometer.
    for (const auto& t : cases) {
        const OrientationFilter f(t.gyro, t.acc, t.mag);
        const OrientationFilterCoefficients& c = f.GetCoefficients();
        EXPECT_EQ(c.gyroSampleTime, t.expectedGyro) << t.gyro << " " << t.acc << " " << t.mag;
        EXPECT_EQ(c.accSampleTime, t.expectedAcc) << t.gyro << " " << t.acc << " " << t.mag;
        EXPECT_EQ(c.magSampleTime, t.expectedMag) << t.gyro << " " << t.acc << " " << t.mag;
    }
}

// A norm-and-dip time constant of 0 switches that low-pass off; its coefficients then keep the
// value 1e12 in every entry instead of being designed.
TEST(OrientationFilterSetup, NormDipLowPassOffLeavesItsCoefficientsUnset) {
    OrientationFilterParams p;
    p.magNormDipTimeConstant = 0;
    const OrientationFilter f(p, 0.01, 0.01, 0.01);
    for (double v : f.GetCoefficients().magNormDipLowPassB)
        EXPECT_EQ(v, 1e12);
    for (double v : f.GetCoefficients().magNormDipLowPassA)
        EXPECT_EQ(v, 1e12);
}

TEST(OrientationFilterSetup, FreshFilterState) {
    const OrientationFilter f(0.01);
    // The returned sigma is in rad/s: the initial variance 2500, in units of 0.01 deg/s, has a
    // root of 50 units = 0.5 deg/s = 0.0087266 rad/s. A null output pointer is accepted.
    EXPECT_EQ(f.GetBiasEstimate(nullptr), 0.008726646259971648);
    double q[4];
    f.GetQuaternion9D(q);
    // Quaternions are stored w first; a fresh filter has no rotation.
    EXPECT_EQ(q[0], 1.0);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[2], 0.0);
    EXPECT_EQ(q[3], 0.0);
    const OrientationFilterState& s = f.GetState();
    // Without a magnetic reference, the field counts as disturbed from the start.
    EXPECT_TRUE(s.magDisturbanceDetected);
    EXPECT_FALSE(s.restDetected);
    // A candidate norm of -1 means no reference candidate has been started.
    EXPECT_EQ(s.magCandidateNorm, -1.0);
    // The rejection time starts at maxRejectionTime, 60 s.
    EXPECT_EQ(s.magRejectionTime, 60.0);
    // The heading start-up gain begins at 1; a later test shows it as 1/n before the n-th
    // magnetometer sample.
    EXPECT_EQ(s.magInitGain, 1.0);
    EXPECT_EQ(s.biasCovariance[0], 2500.0);
    EXPECT_EQ(s.biasCovariance[1], 0.0);
    // A 1e12 entry marks a low-pass state that has not started yet; the start-up test below shows
    // it staying 1e12 while the filter averages.
    EXPECT_EQ(s.accLowPassState[3], 1e12);
    // Index 17 is the last of the 18 doubles pinned at the end of FieldOrder.
    EXPECT_EQ(s.motionBiasMatrixState[17], 1e12);
    double dev[3];
    // Each deviation is relative to its rest threshold, so a low-pass still at zero gives 0 for
    // gyroscope and accelerometer.
    f.GetRelativeRestDeviations(dev);
    EXPECT_EQ(dev[0], 0.0);
    EXPECT_EQ(dev[1], 0.0);
    EXPECT_TRUE(std::isnan(dev[2])); // 0 / 0 before any magnetometer sample
}

TEST(OrientationFilterAccessors, BiasEstimateAndSigma) {
    OrientationFilter f(0.01);
    const double bias[3] = {0.01, -0.02, 0.005};
    // A sigma of 0 sets the bias but leaves the covariance untouched, as the 2500 below shows.
    f.SetBiasEstimate(bias, 0);
    double out[3];
    EXPECT_EQ(f.GetBiasEstimate(out), 0.008726646259971648);
    EXPECT_EQ(out[0], 0.01);
    EXPECT_EQ(out[1], -0.02);
    EXPECT_EQ(out[2], 0.005);
    EXPECT_EQ(f.GetState().biasCovariance[0], 2500.0);

    // 0.5 deg/s in rad/s is 50 units of 0.01 deg/s: variance 2500.
    f.SetBiasEstimate(bias, 0.5 * kPi / 180);
    // A positive sigma sets a scaled identity: the diagonal gets the variance and the
    // off-diagonals become 0.
    EXPECT_NEAR(f.GetState().biasCovariance[4], 2500.0, 1e-9);
    EXPECT_EQ(f.GetState().biasCovariance[1], 0.0);
    // 0.1 deg/s: variance 100, and the sigma comes back.
    f.SetBiasEstimate(bias, 0.1 * kPi / 180);
    // Round trip: 0.1 deg/s is 10 units, variance 100, and the root of 100 comes back as 0.1 deg/s
    // in rad/s.
    EXPECT_NEAR(f.GetBiasEstimate(nullptr), 0.1 * kPi / 180, 1e-15);

    // The largest absolute row sum counts, capped at the initial variance.
    OrientationFilterState s = f.GetState();
    // The absolute row sums are 150, 394 and 54, so the reported sigma is sqrt(394) units of 0.01
    // deg/s, converted by pi / 18000 to rad/s.
    const double p[9] = {100, -50, 0, -50, 300, 44, 0, 44, 10};
    for (int i = 0; i < 9; i++)
        s.biasCovariance[i] = p[i];
    f.SetState(s);
    EXPECT_NEAR(f.GetBiasEstimate(nullptr), std::sqrt(394.0) * kPi / 18000, 1e-15);
    // The middle row now sums to over 1e6, which is above the initial variance 2500, so the sigma
    // is capped at 50 units.
    s.biasCovariance[4] = 1e6;
    f.SetState(s);
    EXPECT_NEAR(f.GetBiasEstimate(nullptr), 50 * kPi / 18000, 1e-15);
}

// The bias variance, (100 x sigma in deg/s)^2, is held to 1e100, a sigma of
// 1e48 deg/s; a sigma whose square overflows, or that is infinite or not a
// number at construction, leaves the bias entirely unknown: the cap.
TEST(OrientationFilterAccessors, HugeBiasSigmasAreHeldToTheLargestVariance) {
    const double kCap = 1e100;
    // Each row pairs an initial sigma in deg/s with the expected variance: 1e47 gives (100 x
    // 1e47)^2 = 1e98, below the cap, while 1e49 would give 1e102 and is held at 1e100.
    const double sigmas[][2] = {{1e47, 1e98}, {1e49, kCap}, {1e200, kCap}, {kInf, kCap}, {kNaN, kCap}};
    for (const auto& row : sigmas) {
        SCOPED_TRACE(testing::Message() << "initial bias sigma " << row[0]);
        OrientationFilterParams p;
        p.initialBiasSigma = row[0];
        OrientationFilter f(p, 0.01);
        // EXPECT_DOUBLE_EQ allows for rounding in the squared sigma.
        EXPECT_DOUBLE_EQ(f.GetCoefficients().initialBiasVariance, row[1]);
        EXPECT_DOUBLE_EQ(f.GetState().biasCovariance[8], row[1]);
        // The capped variance 1e100 has a root of 1e50 units, which is 1e48 deg/s.
        EXPECT_DOUBLE_EQ(f.GetBiasEstimate(nullptr), std::sqrt(row[1]) * kPi / 18000);
    }
    // Given in rad/s: the cap is 1e48 deg/s = 1.745e46 rad/s. Not a number,
    // like zero, keeps the covariance.
    OrientationFilter f(0.01);
    const double bias[3] = {0.0, 0.0, 0.0};
    // 1e45 rad/s in units of 0.01 deg/s is about 5.7e48, whose square, about 3.3e97, stays below
    // the cap.
    const double units = 1e45 * 18000 / kPi;
    f.SetBiasEstimate(bias, 1e45);
    EXPECT_DOUBLE_EQ(f.GetState().biasCovariance[0], units * units);
    // 1e47 rad/s gives about 5.7e50 units, whose square, 3.3e101, is held at the cap.
    f.SetBiasEstimate(bias, 1e47);
    EXPECT_EQ(f.GetState().biasCovariance[0], kCap);
    f.SetBiasEstimate(bias, kInf);
    EXPECT_EQ(f.GetState().biasCovariance[4], kCap);
    f.SetBiasEstimate(bias, 0.1 * kPi / 180);
    // The variance 100 set by the previous call survives a not-a-number sigma.
    f.SetBiasEstimate(bias, kNaN);
    EXPECT_DOUBLE_EQ(f.GetState().biasCovariance[4], 100.0);
}

// Thresholds are in degrees per second and converted with the truncated
// factor 0.01745329251 (the exact pi / 180 differs in the twelfth digit);
// the magnetometer deviation is relative to the low-passed field, here
// (3, 0, 4) of norm 5.
TEST(OrientationFilterAccessors, RelativeRestDeviations) {
    OrientationFilter f(0.01);
    OrientationFilterState s = f.GetState();
    // The same truncated factor as the filter, so 1 deg/s converts exactly as the filter converts
    // its threshold, and the quotients below come out as exactly 0.5.
    const double x = 0.01745329251;
    s.restSquaredDeviations[0] = x * x;
    s.restSquaredDeviations[1] = 0.0625;
    s.restSquaredDeviations[2] = 1.0;
    s.restMagLowPass[0] = 3;
    s.restMagLowPass[1] = 0;
    s.restMagLowPass[2] = 4;
    f.SetState(s);
    double out[3];
    // Each output is the root of the squared deviation divided by its threshold; the
    // magnetometer's is first divided by the norm of the low-passed field.
    f.GetRelativeRestDeviations(out);
    EXPECT_NEAR(out[0], 0.5, 1e-15); // 1 deg/s against 2 deg/s
    EXPECT_NEAR(out[1], 0.5, 1e-15); // 0.25 against 0.5
    EXPECT_NEAR(out[2], 2.0, 1e-15); // 1 / 5 against 0.1
}

// The records keep their fields in a fixed order, so that saved states and
// parameter blocks line up field by field.
TEST(OrientationFilterRecords, FieldOrder) {
    // Asserts strictly increasing offsets; the message names the first field that is out of place.
    auto expectAscending = [](const std::vector<std::size_t>& offsets, const char* record) {
        for (std::size_t i = 1; i < offsets.size(); i++)
            EXPECT_LT(offsets[i - 1], offsets[i]) << record << " field " << i;
    };
// An immediately invoked lambda aliases the struct as T so that O(field) can expand to offsetof(T,
// field) inside the list.
#define PELMORA_OFFSETS(type, ...) [] { using T = type; return std::vector<std::size_t>{__VA_ARGS__}; }()
#define O(field) offsetof(T, field)
    // The fields must be listed in declaration order; moving a field in the struct, or adding one
    // between two listed ones, breaks this check.
    expectAscending(
        PELMORA_OFFSETS(OrientationFilterParams, O(accTimeConstant), O(magTimeConstant),
                        O(motionBiasEstimationEnabled), O(restBiasEstimationEnabled),
                        O(magDisturbanceRejectionEnabled), O(initialBiasSigma), O(biasDriftTime), O(biasLimit),
                        O(motionBiasSigma), O(verticalBiasFactor), O(restBiasSigma), O(restMinTime),
                        O(restFilterTimeConstant), O(restGyroThreshold), O(restAccThreshold), O(restMagThreshold),
                        O(magNormDipTimeConstant), O(magReferenceTimeConstant), O(magNormThreshold),
                        O(magDipThreshold), O(newReferenceTime), O(firstReferenceTime), O(newReferenceMinGyro),
                        O(minUndisturbedTime), O(maxRejectionTime), O(rejectionFactor)),
        "params");
    expectAscending(
        PELMORA_OFFSETS(OrientationFilterState, O(gyroQuaternion), O(accQuaternion), O(headingDelta),
                        O(restDetected), O(magDisturbanceDetected), O(lastAccLowPass), O(accLowPassState),
                        O(accCorrectionRate), O(magInitGain), O(magDisagreement), O(magCorrectionRate), O(bias),
                        O(biasCovariance), O(motionBiasMatrixState), O(motionBiasVectorState),
                        O(restSquaredDeviations), O(restTime), O(restGyroLowPass), O(restGyroLowPassState),
                        O(restAccLowPass), O(restAccLowPassState), O(restMagLowPass), O(restMagLowPassState),
                        O(magReferenceNorm), O(magReferenceDip), O(magUndisturbedTime), O(magRejectionTime),
                        O(magCandidateNorm), O(magCandidateDip), O(magCandidateTime), O(magNormDip),
                        O(magNormDipLowPassState)),
        "state");
    expectAscending(
        PELMORA_OFFSETS(OrientationFilterCoefficients, O(gyroSampleTime), O(accSampleTime), O(magSampleTime),
                        O(accLowPassB), O(accLowPassA), O(magGain), O(initialBiasVariance),
                        O(biasProcessVariance), O(motionMeasurementVariance), O(verticalMeasurementVariance),
                        O(restMeasurementVariance), O(restGyroLowPassB), O(restGyroLowPassA), O(restAccLowPassB),
                        O(restAccLowPassA), O(restMagLowPassB), O(restMagLowPassA), O(magReferenceGain),
                        O(magNormDipLowPassB), O(magNormDipLowPassA)),
        "coefficients");
#undef O
#undef PELMORA_OFFSETS
    // The array sizes are pinned too, since offsets alone do not show an array's length.
    EXPECT_EQ(sizeof(OrientationFilterState().motionBiasMatrixState), 18 * sizeof(double));
    EXPECT_EQ(sizeof(OrientationFilterState().magNormDipLowPassState), 4 * sizeof(double));
}

TEST(OrientationFilterAccessors, EnableSettersResetOnlyTheirFeature) {
    OrientationFilter f(0.01);
    const double gyro[3] = {0.3, 0.1, 0.4}, acc[3] = {0.5, 0.2, 9.8}, mag[3] = {20, 5, -40};
    // Fifty samples move the state away from its fresh values; the check below confirms that a
    // candidate norm now exists.
    for (int i = 0; i < 50; i++)
        f.Update(gyro, acc, mag);
    const OrientationFilterState before = f.GetState();

    // Setting a flag to the value it already has changes no state.
    f.SetRestBiasEstimationEnabled(true);
    f.SetMagneticDisturbanceRejectionEnabled(true);
    f.SetMotionBiasEstimationEnabled(false);
    EXPECT_EQ(f.GetState().magCandidateNorm, before.magCandidateNorm);
    EXPECT_EQ(f.GetState().restGyroLowPassState[0], before.restGyroLowPassState[0]);
    EXPECT_EQ(f.GetState().motionBiasMatrixState[0], before.motionBiasMatrixState[0]);
    EXPECT_NE(before.magCandidateNorm, -1.0);

    // Switching rejection off resets its candidate to -1, its rejection time to 60 and its
    // norm-and-dip low-pass to 1e12, while the last norm and dip and the rest state stay.
    f.SetMagneticDisturbanceRejectionEnabled(false);
    EXPECT_FALSE(f.GetParams().magDisturbanceRejectionEnabled);
    EXPECT_EQ(f.GetState().magCandidateNorm, -1.0);
    EXPECT_EQ(f.GetState().magRejectionTime, 60.0);
    EXPECT_EQ(f.GetState().magNormDipLowPassState[0], 1e12);
    EXPECT_EQ(f.GetState().magNormDip[0], before.magNormDip[0]);
    EXPECT_EQ(f.GetState().restTime, before.restTime);

    // Switching rest estimation off clears the rest low-passes and the rest time, but not the
    // orientation.
    f.SetRestBiasEstimationEnabled(false);
    EXPECT_EQ(f.GetState().restGyroLowPass[0], 0.0);
    EXPECT_EQ(f.GetState().restAccLowPassState[5], 1e12);
    EXPECT_EQ(f.GetState().restTime, 0.0);
    EXPECT_EQ(f.GetState().gyroQuaternion[1], before.gyroQuaternion[1]);

    // Switching motion bias estimation on from off restarts its filter state at 1e12.
    f.SetMotionBiasEstimationEnabled(true);
    EXPECT_TRUE(f.GetParams().motionBiasEstimationEnabled);
    EXPECT_EQ(f.GetState().motionBiasVectorState[0], 1e12);

    // The heading gain is recomputed at once from the new constant: 1 - exp(-0.01 / 4.5).
    f.SetMagneticTau(4.5);
    EXPECT_EQ(f.GetParams().magTimeConstant, 4.5);
    EXPECT_NEAR(f.GetCoefficients().magGain, -std::expm1(-0.01 / 4.5), 1e-15);
    // The thresholds are stored as given, in the units of the parameters.
    f.SetRestDetectionThresholds(3, 0.25, 0.2);
    EXPECT_EQ(f.GetParams().restGyroThreshold, 3.0);
    EXPECT_EQ(f.GetParams().restAccThreshold, 0.25);
    EXPECT_EQ(f.GetParams().restMagThreshold, 0.2);
    f.SetMagneticReference(48, 1.1);
    EXPECT_EQ(f.GetMagneticReferenceNorm(), 48.0);
    EXPECT_EQ(f.GetMagneticReferenceDip(), 1.1);
}

TEST(OrientationFilterMath, FirstOrderGainCases) {
    const struct {
        double tau, ts, expected;
    } cases[] = {
        {-1, 0.01, 0},
        {-1, 5, 0},
        {0, 0.01, 1},
        {0, 100, 1},
        {0, kNaN, 1},
        {9, 0.01, -std::expm1(-0.01 / 9)},
        {20, 0.02, -std::expm1(-0.001)},
        // No usable time or time constant: no correction rather than a
        // negative or not-a-number gain.
        {kNaN, 0.01, 0},
        {1, kNaN, 0},
        {1, -0.01, 0},
        {kInf, 0.01, 0},
        {1, kInf, 1},
    };
    // A negative time constant gives 0; 0 gives 1 even for a not-a-number time; a positive finite
    // pair gives 1 - exp(-ts / tau); an unusable time or time constant gives 0; an infinite time
    // with a finite constant gives 1.
    for (const auto& c : cases)
        EXPECT_NEAR(F::FirstOrderGain(c.tau, c.ts), c.expected, 1e-16) << c.tau << " " << c.ts;
}

// At or above half the sampling rate, or with no usable time or constant, the design falls back to
// pass-through coefficients. Example: tau 0.05 s gives a 4.5 Hz cut-off, and 0.2 s sampling has a
// half-rate of only 2.5 Hz.
TEST(OrientationFilterMath, LowPassWithoutUsableCutOffPassesThrough) {
    const struct {
        double tau, ts;
    } cases[] = {
        {0.05, 0.2},   // magnetometer at 5 Hz: cut-off 4.5 Hz above 2.5 Hz
        {0.05, 0.12},  // just under 9 Hz
        {1.0, 5.0},
        {0, 0.01},
        {-1, 0.01},
        {kNaN, 0.01},
        {1, 0},
        {1, -0.01},
        {1, kNaN},
        {1, kInf},
        {kInf, kInf},
    };
    for (const auto& c : cases) {
        double b[3], a[2];
        // Pass-through means b = (1, 0, 0) and a = (0, 0).
        F::LowPassCoefficients(c.tau, c.ts, b, a);
        EXPECT_EQ(b[0], 1.0) << c.tau << " " << c.ts;
        EXPECT_EQ(b[1], 0.0);
        EXPECT_EQ(b[2], 0.0);
        EXPECT_EQ(a[0], 0.0);
        EXPECT_EQ(a[1], 0.0);

        double state[4];
        // The state starts at the not-started marker, just as the filter's own states do.
        F::FillVector(state, 4, 1e12);
        const double inputs[3][2] = {{1, -2}, {7, 3}, {-4, 0.5}};
        for (const auto& x : inputs) {
            double out[2];
            // With pass-through coefficients, the output equals the input from the very first
            // call, including during start-up.
            F::LowPassFilterVector(x, 2, c.tau, c.ts, b, a, state, out);
            EXPECT_EQ(out[0], x[0]);
            EXPECT_EQ(out[1], x[1]);
        }
    }
    // Just below half the sampling rate the filter is still designed.
    double b[3], a[2];
    // 0.11 s sampling has a half-rate of about 4.55 Hz, just above the 4.5 Hz cut-off.
    F::LowPassCoefficients(0.05, 0.11, b, a);
    EXPECT_TRUE(std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(b[0]));
    EXPECT_LT(b[0], 1.0);
    EXPECT_GT(b[0], 0.0);
    // An endless time constant holds its state: finite coefficients.
    F::LowPassCoefficients(kInf, 0.01, b, a);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(a[0], -2.0);
    EXPECT_EQ(a[1], 1.0);
}

TEST(OrientationFilterMath, LowPassStartUpAverageThenFilter) {
    double b[3], a[2];
    // tau 1 s at 0.25 s gives a cut-off of about 0.225 Hz, below the 2 Hz half-rate, so the filter
    // is designed.
    F::LowPassCoefficients(1.0, 0.25, b, a);
    double state[4];
    F::FillVector(state, 4, 1e12);
    const double x[5][2] = {{1, 10}, {3, 20}, {2, -30}, {6, 0}, {-4, 8}};
    double sum0 = 0, sum1 = 0;
    // During the first four calls the output is the running mean of the inputs; state[0] keeps its
    // 1e12 marker for the first three calls and takes real values from the fourth.
    for (int k = 0; k < 4; k++) {
        double out[2];
        F::LowPassFilterVector(x[k], 2, 1.0, 0.25, b, a, state, out);
        sum0 += x[k][0];
        sum1 += x[k][1];
        EXPECT_DOUBLE_EQ(out[0], sum0 / (k + 1));
        EXPECT_DOUBLE_EQ(out[1], sum1 / (k + 1));
        if (k < 3) {
            EXPECT_EQ(state[0], 1e12);
        }
    }
    // After the fourth call the filter sits in steady state at the averages
    // (3 and 0); a steady filter answers a jump d with b0 d.
    EXPECT_LT(state[0], 1e11);
    double out[2];
    F::LowPassFilterVector(x[4], 2, 1.0, 0.25, b, a, state, out);
    // From steady state at the mean m, a new input x gives m + b0 (x - m), because the zeros and
    // poles cancel for the constant part.
    EXPECT_NEAR(out[0], 3 + b[0] * (-4 - 3), 1e-12);
    EXPECT_NEAR(out[1], 0 + b[0] * (8 - 0), 1e-12);

    // A constant passes unchanged through the average, the switch and after,
    // also written over its input.
    F::FillVector(state, 4, 1e12);
    // Output and input are the same array here, so the filter must read its input before it
    // writes.
    for (int k = 0; k < 20; k++) {
        double v[2] = {2.5, -7.0};
        F::LowPassFilterVector(v, 2, 1.0, 0.25, b, a, state, v);
        EXPECT_NEAR(v[0], 2.5, 1e-12) << k;
        EXPECT_NEAR(v[1], -7.0, 1e-12) << k;
    }
}

TEST(OrientationFilterMath, InverseAndFloors) {
    // 1e-3 times the identity has determinant 1e-9, inside the floor; an
    // upper triangular matrix with determinant 1e-7 is still inverted.
    double singular[9], out[9];
    F::ScaledIdentity3(1e-3, singular);
    F::FillVector(out, 9, 5);
    // On refusal the output is zeroed; it was filled with 5 first to show that it is overwritten.
    EXPECT_FALSE(F::InvertMatrix3(singular, out));
    for (double v : out)
        EXPECT_EQ(v, 0.0);

    // An upper triangular matrix has the product of its diagonal, 1e-7, as determinant, which
    // passes the floor.
    const double m[9] = {1e-7, 2, 3, 0, 1, 4, 0, 0, 1}; // upper triangular: det 1e-7
    double inv[9];
    ASSERT_TRUE(F::InvertMatrix3(m, inv));
    double product[9];
    F::MultiplyMatrix3(m, inv, product);
    // In a row-major 3x3 matrix the diagonal entries are 0, 4 and 8, the indices divisible by 4.
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-6) << i;
    // In place, on a general matrix.
    double g[9] = {2, -1, 0, 1, 3, 2, 0, 1, 4};
    const double g0[9] = {2, -1, 0, 1, 3, 2, 0, 1, 4};
    // Input and output alias, so the inverse must be formed from a copy or fully computed before
    // any write.
    ASSERT_TRUE(F::InvertMatrix3(g, g));
    F::MultiplyMatrix3(g0, g, product);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-14) << i;

    double zero[3] = {0, 0, 0};
    // A zero vector is left as it is instead of being divided by its norm of 0.
    F::NormalizeVector(zero, 3);
    EXPECT_EQ(zero[0], 0.0);
    double v[3] = {3, 0, 4};
    F::NormalizeVector(v, 3);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    // A length of 0 gives a norm of 0.
    EXPECT_EQ(F::VectorNorm(v, 0), 0.0);

    double c[4] = {1, -5, kNaN, 3};
    // Out-of-range values are clamped, and a not-a-number entry passes through unchanged.
    F::ClipVector(c, 4, -2, 2);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], -2.0);
    EXPECT_TRUE(std::isnan(c[2]));
    EXPECT_EQ(c[3], 2.0);
}

TEST(OrientationFilterMath, MatrixProductsInPlace) {
    // Row-major; for example, ab[0] = (1, 2, 3) . (-1, 3, 0.5) = 6.5.
    const double a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double b[9] = {-1, 0, 2, 3, 1, -2, 0.5, 4, 1};
    // Worked out by hand.
    const double ab[9] = {6.5, 14, 1, 14, 29, 4, 22, 48, 8};
    const double atb[9] = {14.5, 32, 1, 17, 37, 2, 20, 46, 4};
    const double abt[9] = {5, -1, 11.5, 8, 5, 28, 13, 9, 45.5};
    double t[9];
    F::CopyVector(a, 9, t);
    // The output aliases the first operand.
    F::MultiplyMatrix3(t, b, t);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(t[i], ab[i]) << i;
    F::CopyVector(b, 9, t);
    // A^T B, with the output aliasing the second operand: atb[0] = (1, 4, 7) . (-1, 3, 0.5) =
    // 14.5.
    F::MultiplyMatrix3TransposedFirst(a, t, t);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(t[i], atb[i]) << i;
    F::CopyVector(a, 9, t);
    // A B^T, with the output aliasing the first operand: abt[0] = (1, 2, 3) . (-1, 0, 2) = 5.
    F::MultiplyMatrix3TransposedSecond(t, b, t);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(t[i], abt[i]) << i;
}

TEST(OrientationFilterMath, QuaternionHelpers) {
    // A quarter turn about z takes x to y; then a quarter turn about x
    // (applied after, on the left) takes that y to z.
    const double h = std::sqrt(0.5);
    // The quaternions are w first; h is both cos and sin of pi/4, so each is a quarter turn.
    const double qz[4] = {h, 0, 0, h}, qx[4] = {h, h, 0, 0};
    double q[4];
    // In the product qx qz, qz acts first, so the turn on the left is the later one.
    F::MultiplyQuaternions(qx, qz, q);
    const double x[3] = {1, 0, 0};
    double r[3];
    F::RotateVector(q, x, r);
    EXPECT_NEAR(r[0], 0, 1e-15);
    EXPECT_NEAR(r[1], 0, 1e-15);
    EXPECT_NEAR(r[2], 1, 1e-15);
    double v[3] = {0, 0, 1};
    // Rotation in place, with input and output the same array.
    F::RotateVector(q, v, v); // z -> (z about z stays z) -> -y
    EXPECT_NEAR(v[1], -1, 1e-15);

    double conj[4];
    F::ConjugateQuaternion(q, conj);
    double id[4];
    // For a unit quaternion, q times its conjugate is the identity (1, 0, 0, 0).
    F::MultiplyQuaternions(q, conj, id);
    EXPECT_NEAR(id[0], 1, 1e-15);
    EXPECT_NEAR(id[3], 0, 1e-15);

    // A heading delta turns about the earth's vertical.
    double turned[4];
    // The heading delta is applied on the left, as a turn about the earth's z axis after qx.
    F::ApplyHeadingDelta(qx, kPi / 2, turned);
    const double y[3] = {0, 1, 0};
    F::RotateVector(turned, y, r); // y -> z by qx, then z stays z
    EXPECT_NEAR(r[2], 1, 1e-15);
    F::RotateVector(turned, x, r); // x stays x by qx, then x -> y
    EXPECT_NEAR(r[1], 1, 1e-15);
    // Applying the opposite delta in place gives qx back.
    F::ApplyHeadingDelta(turned, -kPi / 2, turned);
    EXPECT_NEAR(turned[0], h, 1e-15);
    EXPECT_NEAR(turned[1], h, 1e-15);
    EXPECT_NEAR(turned[3], 0, 1e-15);
}

} // namespace
