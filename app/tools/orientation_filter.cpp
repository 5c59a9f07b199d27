#include "tools/orientation_filter.h"

#include <cmath>

namespace {

const double kUnset = 1e12;
// From (0.01 deg/s) to rad/s and back.
const double kBiasUnitToRad = 0.00017453292519943296;
const double kRadToBiasUnit = 5729.5779513082325;

// The accelerometer step reads a negative measurement variance as "no
// measurement", the limit of an infinite one.
const double kNoMeasurement = -1.0;
// The bias gain inverts S = R P R^T + W (R a rotation, P the bias
// covariance, W the measurement variances on the diagonal). The determinant,
// expanded along the first row, adds three products of an entry and a 2x2
// cofactor, so it stays finite while S's entries stay well below
// cbrt(DBL_MAX / 6), about 3e102. Both kinds of variance are kept to 1e100
// (a larger measurement variance counts as no measurement): growth adds at
// most the initial variance to a diagonal entry below it, so P's diagonal
// stays below 2e100 and, P being a covariance, no entry of R P R^T exceeds
// its trace, 6e100; S's entries then stay below 7e100 and the determinant
// below 3e303. The products and sums of the covariance update stay near P's
// own size.
//
// Ordinary sample times give measurement variances up to about 1e10; with
// the default bias variance of 2500, a gain against one of 1e100 would be
// below 1e-96.
const double kMaxMeasurementVariance = 1e100;
// A bias sigma of 1e48 deg/s. Against a measurement variance of ordinary size
// it gives a gain of 1 to within 1e-90, as any larger one would: the first
// measurement is taken whole all the same.
const double kMaxBiasVariance = 1e100;

bool IsUsableTime(double t) {
    return t > 0.0 && std::isfinite(t);
}

// The variance of a bias sigma in units of 0.01 deg/s. A square past the
// cap, overflowing or not a number leaves the bias entirely unknown: the
// cap then.
double BiasVariance(double sigma) {
    return std::fmin(OrientationFilter::Square(sigma), kMaxBiasVariance);
}

} // namespace

OrientationFilter::OrientationFilter(const OrientationFilterParams& params, double gyroSampleTime,
                                     double accSampleTime, double magSampleTime)
    : params(params) {
    // A gyroscope sample time that is no positive finite number leaves no
    // time to integrate over; 0 keeps every derived coefficient finite.
    coefficients.gyroSampleTime = IsUsableTime(gyroSampleTime) ? gyroSampleTime : 0.0;
    coefficients.accSampleTime = IsUsableTime(accSampleTime) ? accSampleTime : coefficients.gyroSampleTime;
    coefficients.magSampleTime = IsUsableTime(magSampleTime) ? magSampleTime : coefficients.gyroSampleTime;
    Setup();
}

OrientationFilter::OrientationFilter(double gyroSampleTime, double accSampleTime, double magSampleTime)
    : OrientationFilter(OrientationFilterParams(), gyroSampleTime, accSampleTime, magSampleTime) {}

void OrientationFilter::Setup() {
    OrientationFilterCoefficients& c = coefficients;
    LowPassCoefficients(params.accTimeConstant, c.accSampleTime, c.accLowPassB, c.accLowPassA);
    c.magGain = FirstOrderGain(params.magTimeConstant, c.magSampleTime);

    // Variances are in (0.01 deg/s)^2. The process variance makes a bias
    // component's variance grow by 100 in biasDriftTime seconds.
    double processVariance = 100 * c.accSampleTime / params.biasDriftTime;
    // No growth when the drift time or sample time gives no usable rate.
    if (!(processVariance > 0.0) || !std::isfinite(processVariance))
        processVariance = 0.0;
    c.initialBiasVariance = BiasVariance(params.initialBiasSigma * 100);
    // Growth stops at the initial variance; a sample time so long that one
    // sample would add more than all of it adds just that (knowledge of the
    // bias is lost, no more). Unbounded, the covariance would overflow the
    // gain's matrix inverse.
    c.biasProcessVariance = std::fmin(processVariance, c.initialBiasVariance);
    const double p = Square(params.motionBiasSigma * 100);
    const double r = Square(params.restBiasSigma * 100);
    if (processVariance > 0.0) {
        c.motionMeasurementVariance = p * p / processVariance + p;
        c.restMeasurementVariance = r * r / processVariance + r;
    } else {
        c.motionMeasurementVariance = kNoMeasurement;
        c.restMeasurementVariance = kNoMeasurement;
    }
    const double verticalFactor = params.verticalBiasFactor > 1e-10 ? params.verticalBiasFactor : 1e-10;
    c.verticalMeasurementVariance = c.motionMeasurementVariance / verticalFactor;
    // A measurement whose variance is this large (very short sample times)
    // carries no information the bias could use, and would overflow the
    // gain's 3x3 determinant: no measurement then.
    if (!(c.restMeasurementVariance <= kMaxMeasurementVariance))
        c.restMeasurementVariance = kNoMeasurement;
    if (!(c.verticalMeasurementVariance <= kMaxMeasurementVariance) ||
        !(c.motionMeasurementVariance <= kMaxMeasurementVariance)) {
        c.motionMeasurementVariance = kNoMeasurement;
        c.verticalMeasurementVariance = kNoMeasurement;
    }

    LowPassCoefficients(params.restFilterTimeConstant, c.gyroSampleTime, c.restGyroLowPassB, c.restGyroLowPassA);
    LowPassCoefficients(params.restFilterTimeConstant, c.accSampleTime, c.restAccLowPassB, c.restAccLowPassA);
    LowPassCoefficients(params.restFilterTimeConstant, c.magSampleTime, c.restMagLowPassB, c.restMagLowPassA);
    c.magReferenceGain = FirstOrderGain(params.magReferenceTimeConstant, c.magSampleTime);
    if (params.magNormDipTimeConstant > 0.0) {
        LowPassCoefficients(params.magNormDipTimeConstant, c.magSampleTime, c.magNormDipLowPassB,
                            c.magNormDipLowPassA);
    } else {
        FillVector(c.magNormDipLowPassB, 3, kUnset);
        FillVector(c.magNormDipLowPassA, 2, kUnset);
    }
    ResetState();
}

void OrientationFilter::ResetState() {
    OrientationFilterState& s = state;
    SetIdentityQuaternion(s.gyroQuaternion);
    SetIdentityQuaternion(s.accQuaternion);
    s.headingDelta = 0.0;
    FillVector(s.lastAccLowPass, 3, 0.0);
    FillVector(s.accLowPassState, 6, kUnset);
    s.accCorrectionRate = 0.0;
    s.magInitGain = 1.0;
    s.magDisagreement = 0.0;
    s.magCorrectionRate = 0.0;
    FillVector(s.bias, 3, 0.0);
    ScaledIdentity3(coefficients.initialBiasVariance, s.biasCovariance);
    FillVector(s.motionBiasMatrixState, 18, kUnset);
    FillVector(s.motionBiasVectorState, 4, kUnset);
    ResetRestDetectionState();
    ResetMagDisturbanceState();
    FillVector(s.magNormDip, 2, 0.0);
}

void OrientationFilter::ResetRestDetectionState() {
    OrientationFilterState& s = state;
    s.restDetected = false;
    FillVector(s.restSquaredDeviations, 3, 0.0);
    s.restTime = 0.0;
    FillVector(s.restGyroLowPass, 3, 0.0);
    FillVector(s.restGyroLowPassState, 6, kUnset);
    FillVector(s.restAccLowPass, 3, 0.0);
    FillVector(s.restAccLowPassState, 6, kUnset);
    FillVector(s.restMagLowPass, 3, 0.0);
    FillVector(s.restMagLowPassState, 6, kUnset);
}

void OrientationFilter::ResetMagDisturbanceState() {
    OrientationFilterState& s = state;
    s.magDisturbanceDetected = true;
    s.magReferenceNorm = 0.0;
    s.magReferenceDip = 0.0;
    s.magUndisturbedTime = 0.0;
    s.magRejectionTime = params.maxRejectionTime;
    s.magCandidateNorm = -1.0;
    s.magCandidateDip = 0.0;
    s.magCandidateTime = 0.0;
    FillVector(s.magNormDipLowPassState, 4, kUnset);
}

void OrientationFilter::GetQuaternion3D(double out[4]) const {
    CopyVector(state.gyroQuaternion, 4, out);
}

void OrientationFilter::GetQuaternion6D(double out[4]) const {
    MultiplyQuaternions(state.accQuaternion, state.gyroQuaternion, out);
}

void OrientationFilter::GetQuaternion9D(double out[4]) const {
    MultiplyQuaternions(state.accQuaternion, state.gyroQuaternion, out);
    ApplyHeadingDelta(out, state.headingDelta, out);
}

double OrientationFilter::GetHeadingDelta() const {
    return state.headingDelta;
}

double OrientationFilter::GetBiasEstimate(double out[3]) const {
    if (out)
        CopyVector(state.bias, 3, out);
    const double* p = state.biasCovariance;
    double largest = 0.0;
    for (int i = 0; i < 3; i++) {
        const double rowSum = std::fabs(p[3 * i]) + std::fabs(p[3 * i + 1]) + std::fabs(p[3 * i + 2]);
        if (i == 0 || rowSum > largest)
            largest = rowSum;
    }
    const double variance = largest < coefficients.initialBiasVariance ? largest : coefficients.initialBiasVariance;
    return std::sqrt(variance) * kBiasUnitToRad;
}

void OrientationFilter::SetBiasEstimate(const double bias[3], double sigma) {
    CopyVector(bias, 3, state.bias);
    // Not a number keeps the covariance, as zero does.
    if (sigma > 0.0)
        ScaledIdentity3(BiasVariance(sigma * kRadToBiasUnit), state.biasCovariance);
}

bool OrientationFilter::GetRestDetected() const {
    return state.restDetected;
}

bool OrientationFilter::GetMagneticDisturbanceDetected() const {
    return state.magDisturbanceDetected;
}

void OrientationFilter::GetRelativeRestDeviations(double out[3]) const {
    const double* d = state.restSquaredDeviations;
    const double* m = state.restMagLowPass;
    out[0] = std::sqrt(d[0]) / (params.restGyroThreshold * kOrientationFilterDegToRad);
    out[1] = std::sqrt(d[1]) / params.restAccThreshold;
    out[2] = std::sqrt(d[2] / (m[0] * m[0] + m[1] * m[1] + m[2] * m[2])) / params.restMagThreshold;
}

double OrientationFilter::GetMagneticReferenceNorm() const {
    return state.magReferenceNorm;
}

double OrientationFilter::GetMagneticReferenceDip() const {
    return state.magReferenceDip;
}

void OrientationFilter::SetMagneticReference(double norm, double dip) {
    state.magReferenceNorm = norm;
    state.magReferenceDip = dip;
}

const OrientationFilterParams& OrientationFilter::GetParams() const {
    return params;
}

void OrientationFilter::SetMagneticTau(double tau) {
    params.magTimeConstant = tau;
    coefficients.magGain = FirstOrderGain(tau, coefficients.magSampleTime);
}

void OrientationFilter::SetMotionBiasEstimationEnabled(bool enabled) {
    if (params.motionBiasEstimationEnabled == enabled)
        return;
    params.motionBiasEstimationEnabled = enabled;
    FillVector(state.motionBiasMatrixState, 18, kUnset);
    FillVector(state.motionBiasVectorState, 4, kUnset);
}

void OrientationFilter::SetRestBiasEstimationEnabled(bool enabled) {
    if (params.restBiasEstimationEnabled == enabled)
        return;
    params.restBiasEstimationEnabled = enabled;
    ResetRestDetectionState();
}

void OrientationFilter::SetMagneticDisturbanceRejectionEnabled(bool enabled) {
    if (params.magDisturbanceRejectionEnabled == enabled)
        return;
    params.magDisturbanceRejectionEnabled = enabled;
    ResetMagDisturbanceState();
}

void OrientationFilter::SetRestDetectionThresholds(double gyro, double acc, double mag) {
    params.restGyroThreshold = gyro;
    params.restAccThreshold = acc;
    params.restMagThreshold = mag;
}

const OrientationFilterCoefficients& OrientationFilter::GetCoefficients() const {
    return coefficients;
}

const OrientationFilterState& OrientationFilter::GetState() const {
    return state;
}

void OrientationFilter::SetState(const OrientationFilterState& newState) {
    state = newState;
}
