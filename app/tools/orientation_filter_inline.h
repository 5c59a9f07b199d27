/*
 * Fixed-size vector, quaternion, 3x3 matrix and second-order low-pass helpers used by every sample
 * update. Quaternions are w, x, y, z and matrices are row-major. The quaternion and matrix
 * products compute into locals or a temporary before writing, so the output may be the same array
 * as an input. The low-pass helpers work as a set. LowPassUsable decides whether a time constant
 * can be filtered at a sample time. LowPassFilterVector averages while its state is marked unset,
 * then seeds each channel with LowPassInitialState and runs LowPassStep.
 */
#pragma once

// The vector, matrix and low-pass helpers that every sample runs through,
// defined here so that the update steps can inline them. Included by
// orientation_filter.h.

#include <cmath>
#include <limits>

// A low-pass state above this has no value yet.
inline constexpr double kOrientationFilterUnsetLimit = 1e11;

// The thresholds and limits in the parameters are given in degrees.
inline constexpr double kOrientationFilterDegToRad = 0.01745329251;

inline void OrientationFilter::CopyVector(const double* src, int n, double* dst) {
    for (int i = 0; i < n; i++)
        dst[i] = src[i];
}

inline void OrientationFilter::FillVector(double* dst, int n, double value) {
    for (int i = 0; i < n; i++)
        dst[i] = value;
}

inline double OrientationFilter::Square(double x) {
    return x * x;
}

inline double OrientationFilter::VectorNorm(const double* v, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; i++)
        sum += v[i] * v[i];
    return std::sqrt(sum);
}

inline double OrientationFilter::SquaredDistance(const double a[3], const double b[3]) {
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Saturates at the largest double, so a long-running timer never becomes infinite. A not-a-number
// sum also fails the comparison and returns the largest value.
inline double OrientationFilter::AddSampleTime(double elapsed, double sampleTime) {
    const double largest = std::numeric_limits<double>::max();
    const double sum = elapsed + sampleTime;
    return sum <= largest ? sum : largest;
}

// Zero, negative or not-a-number sample times give a rate of 0. An overflowing quotient is clamped
// to plus or minus the largest double.
inline double OrientationFilter::RatePerSecond(double angle, double sampleTime) {
    if (!(sampleTime > 0.0))
        return 0.0;
    const double largest = std::numeric_limits<double>::max();
    const double rate = angle / sampleTime;
    if (rate > largest)
        return largest;
    if (rate < -largest)
        return -largest;
    return rate;
}

inline void OrientationFilter::NormalizeVector(double* v, int n) {
    const double norm = VectorNorm(v, n);
    // A vector shorter than 1e-8 is left as it is rather than divided by a near-zero norm.
    if (norm < 1e-8)
        return;
    for (int i = 0; i < n; i++)
        v[i] /= norm;
}

// Hamilton product a*b. All four terms are formed before any is written, so out may be a or b.
inline void OrientationFilter::MultiplyQuaternions(const double a[4], const double b[4], double out[4]) {
    const double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    const double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    const double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    const double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

// Applies the rotation matrix built from q, which only equals the rotation when q has unit length.
// out may be v.
inline void OrientationFilter::RotateVector(const double q[4], const double v[3], double out[3]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r0 = (1 - 2 * (y * y + z * z)) * v[0] + 2 * (x * y - w * z) * v[1] + 2 * (x * z + w * y) * v[2];
    const double r1 = 2 * (x * y + w * z) * v[0] + (1 - 2 * (x * x + z * z)) * v[1] + 2 * (y * z - w * x) * v[2];
    const double r2 = 2 * (x * z - w * y) * v[0] + 2 * (y * z + w * x) * v[1] + (1 - 2 * (x * x + y * y)) * v[2];
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
}

inline bool OrientationFilter::LowPassUsable(double tau, double sampleTime) {
    // The bilinear transform's pre-warped tangent is only positive and finite
    // for a cut-off below half the sampling rate; beyond it the filter would
    // diverge. The comparisons are written so that not-a-number fails them.
    if (!(tau > 0.0) || !(sampleTime > 0.0))
        return false;
    // The condition cutOff * sampleTime < 0.5 works out to sampleTime < pi * tau / sqrt(2), about
    // 2.22 tau. For tau = 0.5 s the filter is usable for any sample time below about 1.11 s.
    const double cutOff = 1.4142135623730951 / 6.283185307179586 / tau;
    return cutOff * sampleTime < 0.5;
}

// Puts the state at its steady value for a constant input x0, so the next LowPassStep returns x0.
// This relies on b0 + b1 + b2 = 1 + a1 + a2, a DC gain of one.
inline void OrientationFilter::LowPassInitialState(double x0, const double b[3], const double a[2], double state[2]) {
    state[0] = (1 - b[0]) * x0;
    state[1] = (b[2] - a[1]) * x0;
}

// Transposed direct form II. state[0] and state[1] carry the delayed terms between calls.
inline double OrientationFilter::LowPassStep(double x, const double b[3], const double a[2], double state[2]) {
    const double y = b[0] * x + state[0];
    state[0] = b[1] * x - a[0] * y + state[1];
    state[1] = b[2] * x - a[1] * y;
    return y;
}

// state must hold two values per channel, and at least n + 2 while averaging. A caller marks it
// unset by putting state[0] above kOrientationFilterUnsetLimit. Each out[i] depends only on x[i],
// so out may be x.
inline void OrientationFilter::LowPassFilterVector(const double* x, int n, double tau, double sampleTime,
                                                   const double* b, const double* a, double* state, double* out) {
    if (!LowPassUsable(tau, sampleTime)) {
        for (int i = 0; i < n; i++)
            out[i] = x[i];
        return;
    }
    // If state[1] is also above the limit, this is the first averaged sample and the count and
    // sums are cleared.
    if (state[0] > kOrientationFilterUnsetLimit) {
        // Averaging for the first tau seconds keeps the filter from starting
        // at a single, possibly noisy, sample. state[1] counts the samples,
        // state[2 + i] sums channel i.
        if (state[1] > kOrientationFilterUnsetLimit) {
            state[1] = 0.0;
            for (int i = 0; i < n; i++)
                state[2 + i] = 0.0;
        }
        state[1] = state[1] + 1;
        for (int i = 0; i < n; i++) {
            state[2 + i] += x[i];
            out[i] = state[2 + i] / state[1];
        }
        // Once the samples span tau, the average seeds every channel's state. With tau = 0.5 and
        // sampleTime = 0.01 that happens at roughly the 50th sample. Seeding overwrites the unset
        // marker in state[0], so later calls take the LowPassStep path.
        if (state[1] * sampleTime >= tau) {
            for (int i = 0; i < n; i++)
                LowPassInitialState(out[i], b, a, state + 2 * i);
        }
        return;
    }
    for (int i = 0; i < n; i++)
        out[i] = LowPassStep(x[i], b, a, state + 2 * i);
}

inline void OrientationFilter::ClipVector(double* v, int n, double low, double high) {
    for (int i = 0; i < n; i++) {
        if (v[i] < low)
            v[i] = low;
        else if (v[i] > high)
            v[i] = high;
    }
}

inline void OrientationFilter::ScaledIdentity3(double x, double out[9]) {
    out[0] = x; out[1] = 0; out[2] = 0;
    out[3] = 0; out[4] = x; out[5] = 0;
    out[6] = 0; out[7] = 0; out[8] = x;
}

// out = a * b.
inline void OrientationFilter::MultiplyMatrix3(const double a[9], const double b[9], double out[9]) {
    double t[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    CopyVector(t, 9, out);
}

// out = a^T * b, reading a by columns.
inline void OrientationFilter::MultiplyMatrix3TransposedFirst(const double a[9], const double b[9], double out[9]) {
    double t[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[3 * i + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
    CopyVector(t, 9, out);
}

// out = a * b^T, reading b by rows.
inline void OrientationFilter::MultiplyMatrix3TransposedSecond(const double a[9], const double b[9], double out[9]) {
    double t[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[3 * i + j] = a[3 * i] * b[3 * j] + a[3 * i + 1] * b[3 * j + 1] + a[3 * i + 2] * b[3 * j + 2];
    CopyVector(t, 9, out);
}

// Computes the adjugate divided by the determinant. When |det| is at most 1e-8, out is all zeros
// and the result is false.
inline bool OrientationFilter::InvertMatrix3(const double a[9], double out[9]) {
    // Cofactors of the first row double as the determinant's expansion.
    const double c00 = a[4] * a[8] - a[5] * a[7];
    const double c01 = a[5] * a[6] - a[3] * a[8];
    const double c02 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (det >= -1e-8 && det <= 1e-8) {
        FillVector(out, 9, 0.0);
        return false;
    }
    const double t[9] = {
        c00,
        a[2] * a[7] - a[1] * a[8],
        a[1] * a[5] - a[2] * a[4],
        c01,
        a[0] * a[8] - a[2] * a[6],
        a[2] * a[3] - a[0] * a[5],
        c02,
        a[1] * a[6] - a[0] * a[7],
        a[0] * a[4] - a[1] * a[3],
    };
    for (int i = 0; i < 9; i++)
        out[i] = t[i] / det;
    return true;
}
