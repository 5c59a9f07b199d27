/*
 * Runs the gyroscope and accelerometer parts of each sample. UpdateGyroscope integrates the
 * bias-corrected rate into gyroQuaternion. UpdateAccelerometer low-passes the specific force in
 * that frame and turns accQuaternion so the filtered vector points along +z. It then optionally
 * refines the gyroscope bias with a three-state Kalman update. Rest detection is shared: any
 * sensor step can clear restTime, but only the accelerometer step advances it. Update calls the
 * steps in a fixed order, because each step reads quaternions the previous step has just changed.
 */
#include "tools/orientation_filter.h"

#include <cmath>

namespace {

bool AllZero(const double v[3]) {
    // An all-zero accelerometer sample has no direction to align with.
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

// False for a component that is not finite, and for a sample so large that
// its norm overflows (the turn or the field strength would then be infinite
// and stay in the state for good).
bool FiniteNorm(const double v[3]) {
    return std::isfinite(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

void OrientationFilter::UpdateGyroscope(const double gyro[3]) {
    UpdateGyroscope(coefficients.gyroSampleTime, gyro);
}

// The given sampleTime is used only for integration. The rest low-pass still uses the configured
// gyroscope sample time.
void OrientationFilter::UpdateGyroscope(double sampleTime, const double gyro[3]) {
    // A reading that is not finite, or whose norm overflows, would stay in
    // the quaternion and the low-pass states for good.
    if (!FiniteNorm(gyro))
        return;
    const OrientationFilterCoefficients& c = coefficients;
    OrientationFilterState& s = state;

    // The magnetometer step reads the gyroscope low-pass too.
    if (params.restBiasEstimationEnabled || params.magDisturbanceRejectionEnabled) {
        LowPassFilterVector(gyro, 3, params.restFilterTimeConstant, c.gyroSampleTime, c.restGyroLowPassB,
                            c.restGyroLowPassA, s.restGyroLowPassState, s.restGyroLowPass);
        s.restSquaredDeviations[0] = SquaredDistance(gyro, s.restGyroLowPass);
        const double biasLimit = params.biasLimit * kOrientationFilterDegToRad;
        // Rest breaks on a sample that jumps away from the filtered rate. It also breaks on a
        // filtered rate beyond biasLimit on any axis, which a bias alone could not explain. A 2
        // deg/s threshold is about 0.0349 rad/s, compared as its square, about 0.00122.
        if (s.restSquaredDeviations[0] >= Square(params.restGyroThreshold * kOrientationFilterDegToRad) ||
            std::fabs(s.restGyroLowPass[0]) > biasLimit || std::fabs(s.restGyroLowPass[1]) > biasLimit ||
            std::fabs(s.restGyroLowPass[2]) > biasLimit) {
            s.restTime = 0.0;
            s.restDetected = false;
        }
    }

    const double g[3] = {gyro[0] - s.bias[0], gyro[1] - s.bias[1], gyro[2] - s.bias[2]};
    const double n = VectorNorm(g, 3);
    // A rate at or below 1e-8 rad/s, or not a number, leaves the quaternion as it is.
    if (!(n > 1e-8))
        return;
    // Half the turn angle, used in the quaternion exponential. At 1 rad/s and 0.01 s, h = 0.005
    // and the step is about (1, 0.005 times the axis).
    const double h = n * sampleTime * 0.5;
    // Likewise an integration time that is not finite.
    if (!std::isfinite(h))
        return;
    const double sinH = std::sin(h);
    const double step[4] = {std::cos(h), g[0] * sinH / n, g[1] * sinH / n, g[2] * sinH / n};
    // Multiplying on the right applies the turn in the sensor frame.
    MultiplyQuaternions(s.gyroQuaternion, step, s.gyroQuaternion);
    NormalizeVector(s.gyroQuaternion, 4);
}

void OrientationFilter::UpdateAccelerometer(const double acc[3]) {
    if (AllZero(acc) || !FiniteNorm(acc))
        return;
    const OrientationFilterCoefficients& c = coefficients;
    OrientationFilterState& s = state;
    const double ts = c.accSampleTime;

    if (params.restBiasEstimationEnabled) {
        LowPassFilterVector(acc, 3, params.restFilterTimeConstant, ts, c.restAccLowPassB, c.restAccLowPassA,
                            s.restAccLowPassState, s.restAccLowPass);
        s.restSquaredDeviations[1] = SquaredDistance(acc, s.restAccLowPass);
        if (s.restSquaredDeviations[1] >= Square(params.restAccThreshold)) {
            s.restTime = 0.0;
            s.restDetected = false;
        } else {
            // Only this step advances restTime; rest is declared after restMinTime of calm
            // samples.
            s.restTime = AddSampleTime(s.restTime, ts);
            if (s.restTime >= params.restMinTime)
                s.restDetected = true;
        }
    }

    // Filter the specific force where it should stay still: in the gyroscope
    // earth frame.
    double a[3];
    RotateVector(s.gyroQuaternion, acc, a);
    LowPassFilterVector(a, 3, params.accTimeConstant, ts, c.accLowPassB, c.accLowPassA, s.accLowPassState,
                        s.lastAccLowPass);

    double e6[3];
    // Takes the filtered vector into the 6D frame. Any component off +z is tilt error still to
    // correct.
    RotateVector(s.accQuaternion, s.lastAccLowPass, e6);
    NormalizeVector(e6, 3);

    // The shortest turn of e6 onto +z; a half turn about x when e6 points
    // (almost) straight down, where that turn has no unique axis.
    double correction[4];
    // qw is the cosine of half the tilt error. For e6 = (1, 0, 0), qw is about 0.707 and the
    // correction is a quarter turn about -y, taking x onto z.
    const double qw = std::sqrt((e6[2] + 1) * 0.5);
    if (qw > 1e-6) {
        correction[0] = qw;
        correction[1] = e6[1] * 0.5 / qw;
        correction[2] = e6[0] * (-0.5) / qw;
        correction[3] = 0.0;
    } else {
        correction[0] = 0.0;
        correction[1] = 1.0;
        correction[2] = 0.0;
        correction[3] = 0.0;
    }
    // Multiplying on the left applies the correction in the earth frame.
    MultiplyQuaternions(correction, s.accQuaternion, s.accQuaternion);
    NormalizeVector(s.accQuaternion, 4);
    s.accCorrectionRate = RatePerSecond(std::acos(e6[2]), ts);

    if (!params.motionBiasEstimationEnabled && !params.restBiasEstimationEnabled)
        return;

    const double limit = params.biasLimit * kOrientationFilterDegToRad;
    double q6[4];
    GetQuaternion6D(q6);
    const double w = q6[0], x = q6[1], y = q6[2], z = q6[3];
    // Rotation matrix of the 6D quaternion. It is low-passed below, so it matches the delay of
    // lastAccLowPass.
    double r[9] = {
        1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y),
    };
    const double* bias = s.bias;
    // Only the first two rows of R * bias are kept, the components that tilt correction can
    // observe.
    double rb[2] = {
        r[0] * bias[0] + r[1] * bias[1] + r[2] * bias[2],
        r[3] * bias[0] + r[4] * bias[1] + r[5] * bias[2],
    };
    // r is overwritten in place with its filtered value.
    LowPassFilterVector(r, 9, params.accTimeConstant, ts, c.accLowPassB, c.accLowPassA, s.motionBiasMatrixState, r);
    LowPassFilterVector(rb, 2, params.accTimeConstant, ts, c.accLowPassB, c.accLowPassA, s.motionBiasVectorState,
                        rb);

    double err[3] = {0.0, 0.0, 0.0};
    double measurementVariance[3];
    // At rest, the filtered gyroscope rate measures the bias directly, so R becomes the identity.
    if (s.restDetected && params.restBiasEstimationEnabled) {
        err[0] = s.restGyroLowPass[0] - bias[0];
        err[1] = s.restGyroLowPass[1] - bias[1];
        err[2] = s.restGyroLowPass[2] - bias[2];
        ScaledIdentity3(1.0, r);
        FillVector(measurementVariance, 3, c.restMeasurementVariance);
    } else if (params.motionBiasEstimationEnabled) {
        // The horizontal errors compare the tilt correction rate with the filtered and current R *
        // bias. The vertical row has no tilt measurement, so it gets its own, separately
        // configured variance.
        err[0] = -e6[1] / ts + rb[0] - (r[0] * bias[0] + r[1] * bias[1] + r[2] * bias[2]);
        err[1] = e6[0] / ts + rb[1] - (r[3] * bias[0] + r[4] * bias[1] + r[5] * bias[2]);
        err[2] = -(r[6] * bias[0] + r[7] * bias[1] + r[8] * bias[2]);
        measurementVariance[0] = c.motionMeasurementVariance;
        measurementVariance[1] = c.motionMeasurementVariance;
        measurementVariance[2] = c.verticalMeasurementVariance;
    } else {
        // A variance of -1 marks "no measurement". The covariance still grows below, but the bias
        // is not updated.
        FillVector(measurementVariance, 3, -1.0);
    }

    double* p = s.biasCovariance;
    for (int i = 0; i < 3; i++) {
        // Each diagonal variance gains process noise only while below initialBiasVariance.
        if (p[4 * i] < c.initialBiasVariance)
            p[4 * i] += c.biasProcessVariance;
    }
    if (!(measurementVariance[0] >= 0.0))
        return;

    // Errors are limited to plus or minus biasLimit in rad/s, about 0.0349 for 2 deg/s.
    ClipVector(err, 3, -limit, limit);

    // K = P R^T (W + R P R^T)^-1; a singular inner matrix leaves K = 0.
    double k[9];
    // K is built in place in k. Each product writes through a temporary, so k can be both input
    // and output.
    MultiplyMatrix3TransposedSecond(p, r, k);
    MultiplyMatrix3(r, k, k);
    k[0] += measurementVariance[0];
    k[4] += measurementVariance[1];
    k[8] += measurementVariance[2];
    InvertMatrix3(k, k);
    MultiplyMatrix3TransposedFirst(r, k, k);
    MultiplyMatrix3(p, k, k);

    s.bias[0] += k[0] * err[0] + k[1] * err[1] + k[2] * err[2];
    s.bias[1] += k[3] * err[0] + k[4] * err[1] + k[5] * err[2];
    s.bias[2] += k[6] * err[0] + k[7] * err[1] + k[8] * err[2];

    // P = P - K R P
    MultiplyMatrix3(k, r, k);
    MultiplyMatrix3(k, p, k);
    for (int i = 0; i < 9; i++)
        p[i] -= k[i];

    // The bias stays within plus or minus biasLimit after every update.
    ClipVector(s.bias, 3, -limit, limit);
}

// The accelerometer step must follow the gyroscope step, since it rotates by the freshly
// integrated gyroQuaternion.
void OrientationFilter::Update(const double gyro[3], const double acc[3]) {
    UpdateGyroscope(gyro);
    UpdateAccelerometer(acc);
}

void OrientationFilter::Update(const double gyro[3], const double acc[3], const double mag[3]) {
    UpdateGyroscope(gyro);
    UpdateAccelerometer(acc);
    UpdateMagnetometer(mag);
}

// The explicit sampleTime affects only gyroscope integration; the accelerometer step keeps its
// configured sample time.
void OrientationFilter::Update(double sampleTime, const double gyro[3], const double acc[3]) {
    UpdateGyroscope(sampleTime, gyro);
    UpdateAccelerometer(acc);
}
