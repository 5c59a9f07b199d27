#pragma once

#include "tools/orientation_filter_data.h"

#include <cstddef>

// Orientation of an inertial sensor from gyroscope, accelerometer and
// (optionally) magnetometer samples, each stream at a fixed rate of its own.
// Three estimates are kept side by side: gyroscope only, six-axis (inclination
// corrected from the accelerometer) and nine-axis (heading corrected from the
// magnetometer). Rest detection, gyroscope-bias estimation and magnetic
// disturbance rejection run along the way.
//
// Everything lives in fixed-size arrays inside the object: no allocation, and
// constant work per sample. Samples with a component that is not finite (or
// a norm that overflows) are skipped whole, so one bad reading cannot poison
// the state.
class OrientationFilter {
public:
    // A sample time for the accelerometer or magnetometer that is not a
    // positive finite number falls back to the gyroscope's.
    OrientationFilter(const OrientationFilterParams& params, double gyroSampleTime, double accSampleTime = -1.0,
                      double magSampleTime = -1.0);
    explicit OrientationFilter(double gyroSampleTime, double accSampleTime = -1.0, double magSampleTime = -1.0);

    void Setup();
    void ResetState();

    void UpdateGyroscope(const double gyro[3]);
    void UpdateGyroscope(double sampleTime, const double gyro[3]);
    void UpdateAccelerometer(const double acc[3]);
    void UpdateMagnetometer(const double mag[3]);
    void Update(const double gyro[3], const double acc[3]);
    void Update(const double gyro[3], const double acc[3], const double mag[3]);
    void Update(double sampleTime, const double gyro[3], const double acc[3]);

    // Runs Update over count samples (mag may be null for six-axis only) and
    // fills every output that is not null with the estimates after each one.
    void UpdateBatch(const double* gyro, const double* acc, const double* mag, int count, double* out6D,
                     double* out9D, double* outDelta, double* outBias, double* outBiasSigma, bool* outRest,
                     bool* outMagDisturbance);

    void GetQuaternion3D(double out[4]) const;
    void GetQuaternion6D(double out[4]) const;
    void GetQuaternion9D(double out[4]) const;
    double GetHeadingDelta() const;
    // Returns the bias standard deviation in rad/s; copies the bias when out
    // is not null.
    double GetBiasEstimate(double out[3]) const;
    // sigma in rad/s; zero, below zero or not a number keeps the covariance.
    // The variance is held to that of 1e48 deg/s, also for an infinite sigma.
    void SetBiasEstimate(const double bias[3], double sigma);
    bool GetRestDetected() const;
    bool GetMagneticDisturbanceDetected() const;
    void GetRelativeRestDeviations(double out[3]) const;
    double GetMagneticReferenceNorm() const;
    double GetMagneticReferenceDip() const;
    void SetMagneticReference(double norm, double dip);
    const OrientationFilterParams& GetParams() const;
    void SetMagneticTau(double tau);
    void SetMotionBiasEstimationEnabled(bool enabled);
    void SetRestBiasEstimationEnabled(bool enabled);
    void SetMagneticDisturbanceRejectionEnabled(bool enabled);
    void SetRestDetectionThresholds(double gyro, double acc, double mag);
    const OrientationFilterCoefficients& GetCoefficients() const;
    const OrientationFilterState& GetState() const;
    void SetState(const OrientationFilterState& state);

    // Small helpers on plain arrays. Where an output may be an input, every
    // input is read before the output is written.
    static void CopyVector(const double* src, int n, double* dst);
    static void FillVector(double* dst, int n, double value);
    static void ClipVector(double* v, int n, double low, double high);
    static double Square(double x);
    static double VectorNorm(const double* v, int n);
    static void NormalizeVector(double* v, int n);
    static void SetIdentityQuaternion(double q[4]);
    static void ConjugateQuaternion(const double q[4], double out[4]);
    static void MultiplyQuaternions(const double a[4], const double b[4], double out[4]);
    static void RotateVector(const double q[4], const double v[3], double out[3]);
    static void ApplyHeadingDelta(const double q[4], double delta, double out[4]);
    static void ScaledIdentity3(double x, double out[9]);
    static void MultiplyMatrix3(const double a[9], const double b[9], double out[9]);
    static void MultiplyMatrix3TransposedFirst(const double a[9], const double b[9], double out[9]);
    static void MultiplyMatrix3TransposedSecond(const double a[9], const double b[9], double out[9]);
    static bool InvertMatrix3(const double a[9], double out[9]);
    // A cut-off that the sampling rate cannot carry (at or above half of it),
    // or a time constant or sample time that is not usable, gives the
    // pass-through coefficients b = (1, 0, 0), a = (0, 0).
    static void LowPassCoefficients(double tau, double sampleTime, double b[3], double a[2]);
    static bool LowPassUsable(double tau, double sampleTime);
    static void LowPassInitialState(double x0, const double b[3], const double a[2], double state[2]);
    static double LowPassStep(double x, const double b[3], const double a[2], double state[2]);
    // n channels, n at least 2 (the start-up average keeps its count and sums
    // in the 2n state values).
    static void LowPassFilterVector(const double* x, int n, double tau, double sampleTime, const double* b,
                                    const double* a, double* state, double* out);
    static double FirstOrderGain(double tau, double sampleTime);
    // Brings any finite angle into [-pi, pi].
    static double WrapAngle(double angle);
    // Index of the first element of sample `sample` in an array of samples of
    // `width` doubles, computed wide enough for any int sample number.
    static std::size_t SampleOffset(int sample, int width);

private:
    // |a - b|^2 of two 3-vectors: how far a sample is from its rest low-pass.
    static double SquaredDistance(const double a[3], const double b[3]);
    // A time that has grown by one more sample time, held at the largest
    // double rather than overflowing when sample times are that long.
    static double AddSampleTime(double elapsed, double sampleTime);
    // An angle turned in one sample time as a rate; 0 without a usable
    // sample time, and held at the largest double when the time is so short
    // that the quotient overflows.
    static double RatePerSecond(double angle, double sampleTime);
    // What rest detection and magnetic disturbance rejection have built up,
    // cleared by ResetState and again whenever either is switched.
    void ResetRestDetectionState();
    void ResetMagDisturbanceState();

    OrientationFilterParams params;
    OrientationFilterState state;
    OrientationFilterCoefficients coefficients;
};

#include "tools/orientation_filter_inline.h"
