#include "tools/orientation_filter.h"

#include <cmath>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kSqrt2 = 1.4142135623730951;

} // namespace

void OrientationFilter::SetIdentityQuaternion(double q[4]) {
    q[0] = 1.0;
    q[1] = 0.0;
    q[2] = 0.0;
    q[3] = 0.0;
}

void OrientationFilter::ConjugateQuaternion(const double q[4], double out[4]) {
    out[0] = q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = -q[3];
}

void OrientationFilter::ApplyHeadingDelta(const double q[4], double delta, double out[4]) {
    const double c = std::cos(delta / 2);
    const double s = std::sin(delta / 2);
    const double w = c * q[0] - s * q[3];
    const double x = c * q[1] - s * q[2];
    const double y = s * q[1] + c * q[2];
    const double z = s * q[0] + c * q[3];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

void OrientationFilter::LowPassCoefficients(double tau, double sampleTime, double b[3], double a[2]) {
    if (!LowPassUsable(tau, sampleTime)) {
        b[0] = 1.0;
        b[1] = 0.0;
        b[2] = 0.0;
        a[0] = 0.0;
        a[1] = 0.0;
        return;
    }
    // Second-order Butterworth, bilinear transform with pre-warping.
    const double cutOff = kSqrt2 / kTwoPi / tau;
    const double u = std::tan(cutOff * kPi * sampleTime);
    const double d = kSqrt2 * u + u * u + 1;
    b[0] = u * u / d;
    b[1] = 2 * b[0];
    b[2] = b[0];
    a[0] = 2 * (u * u - 1) / d;
    a[1] = (1 - kSqrt2 * u + u * u) / d;
}

double OrientationFilter::FirstOrderGain(double tau, double sampleTime) {
    if (tau < 0.0)
        return 0.0;
    if (tau == 0.0)
        return 1.0;
    const double gain = 1 - std::exp(-(sampleTime / tau));
    // A negative or unknown elapsed time (or time constant) must not turn
    // into a negative or not-a-number gain: no correction then.
    if (!(gain >= 0.0))
        return 0.0;
    return gain;
}

double OrientationFilter::WrapAngle(double angle) {
    // One step is exact for anything up to three half-turns out; larger
    // values (a state set from outside, a rejection factor below 1) take the
    // exact remainder.
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    if (angle > kPi || angle < -kPi)
        angle = std::remainder(angle, kTwoPi);
    return angle;
}

std::size_t OrientationFilter::SampleOffset(int sample, int width) {
    return static_cast<std::size_t>(sample) * static_cast<std::size_t>(width);
}
