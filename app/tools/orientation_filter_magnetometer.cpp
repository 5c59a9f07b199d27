/*
 * Runs the magnetometer part of a sample after the gyroscope and accelerometer steps. It reads
 * restGyroLowPass, kept by UpdateGyroscope, and the 6D quaternion. It may clear rest detection and
 * tracks the field's norm and dip against a reference and a candidate to flag disturbances. It
 * then turns headingDelta toward the measured heading with a gain that rejection and start-up can
 * change. UpdateBatch walks packed arrays with three values per sensor sample and four per output
 * quaternion. It runs one Update per sample and copies only the outputs whose pointers are
 * non-null.
 */
#include "tools/orientation_filter.h"

#include <cmath>

void OrientationFilter::UpdateMagnetometer(const double mag[3]) {
    // Skipped: all zero, or so small that the norm underflows to zero (no
    // direction, and the dip would divide by zero); a component that is not
    // finite, or a norm that overflows (it would stay in the norm-and-dip
    // low-pass for good).
    const double squaredNorm = mag[0] * mag[0] + mag[1] * mag[1] + mag[2] * mag[2];
    if (!(squaredNorm > 0.0) || !std::isfinite(squaredNorm))
        return;
    const OrientationFilterCoefficients& c = coefficients;
    OrientationFilterState& s = state;
    const double ts = c.magSampleTime;

    if (params.restBiasEstimationEnabled) {
        LowPassFilterVector(mag, 3, params.restFilterTimeConstant, ts, c.restMagLowPassB, c.restMagLowPassA,
                            s.restMagLowPassState, s.restMagLowPass);
        s.restSquaredDeviations[2] = SquaredDistance(mag, s.restMagLowPass);
        const double* m = s.restMagLowPass;
        const double fieldSquared = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
        // The threshold is relative to the filtered field. For a filtered norm of 50 and
        // restMagThreshold 0.1, a deviation of 5 or more breaks rest. This step only clears rest;
        // the accelerometer step sets it.
        if (s.restSquaredDeviations[2] >= fieldSquared * Square(params.restMagThreshold)) {
            s.restTime = 0.0;
            s.restDetected = false;
        }
    }

    double q6[4];
    GetQuaternion6D(q6);
    double m6[3];
    // Rotates the field by the 6D quaternion, so its heading and dip can be read off horizontal
    // and vertical components.
    RotateVector(q6, mag, m6);

    if (params.magDisturbanceRejectionEnabled) {
        s.magNormDip[0] = VectorNorm(m6, 3);
        // A field with no z component gives dip 0, and one with negative z gives a positive dip.
        s.magNormDip[1] = -std::asin(m6[2] / s.magNormDip[0]);
        if (params.magNormDipTimeConstant > 0.0) {
            LowPassFilterVector(s.magNormDip, 2, params.magNormDipTimeConstant, ts, c.magNormDipLowPassB,
                                c.magNormDipLowPassA, s.magNormDipLowPassState, s.magNormDip);
        }
        const double norm = s.magNormDip[0];
        const double dip = s.magNormDip[1];
        const double dipTolerance = params.magDipThreshold * kOrientationFilterDegToRad;

        // With reference norm 50 and magNormThreshold 0.1, a sample agrees if its norm is within
        // 45 to 55 and its dip within 10 degrees. While the reference norm is still 0, the strict
        // norm test can never pass, so the field counts as disturbed.
        if (std::fabs(norm - s.magReferenceNorm) < params.magNormThreshold * s.magReferenceNorm &&
            std::fabs(dip - s.magReferenceDip) < dipTolerance) {
            s.magUndisturbedTime = AddSampleTime(s.magUndisturbedTime, ts);
            // The reference adapts only after minUndisturbedTime of unbroken agreement.
            if (s.magUndisturbedTime >= params.minUndisturbedTime) {
                s.magDisturbanceDetected = false;
                s.magReferenceNorm += c.magReferenceGain * (norm - s.magReferenceNorm);
                s.magReferenceDip += c.magReferenceGain * (dip - s.magReferenceDip);
            }
        } else {
            s.magUndisturbedTime = 0.0;
            s.magDisturbanceDetected = true;
        }

        if (std::fabs(norm - s.magCandidateNorm) < params.magNormThreshold * s.magCandidateNorm &&
            std::fabs(dip - s.magCandidateDip) < dipTolerance) {
            // Only a field that stays put while the sensor turns is known to
            // be the earth's and not one that moves with the sensor.
            if (VectorNorm(s.restGyroLowPass, 3) >= params.newReferenceMinGyro * kOrientationFilterDegToRad)
                s.magCandidateTime = AddSampleTime(s.magCandidateTime, ts);
            s.magCandidateNorm += c.magReferenceGain * (norm - s.magCandidateNorm);
            s.magCandidateDip += c.magReferenceGain * (dip - s.magCandidateDip);
            // A candidate replaces the reference only while a disturbance is flagged. That takes
            // newReferenceTime of turning, or firstReferenceTime when there is no reference yet.
            // Setting magUndisturbedTime to the minimum lets the next agreeing sample adapt the
            // reference at once.
            if (s.magDisturbanceDetected &&
                (s.magCandidateTime >= params.newReferenceTime ||
                 (s.magReferenceNorm == 0.0 && s.magCandidateTime >= params.firstReferenceTime))) {
                s.magReferenceNorm = s.magCandidateNorm;
                s.magReferenceDip = s.magCandidateDip;
                s.magDisturbanceDetected = false;
                s.magUndisturbedTime = params.minUndisturbedTime;
            }
        } else {
            // A candidate norm of 0 never passes the strict test, so the first sample lands here
            // and seeds the candidate.
            s.magCandidateTime = 0.0;
            s.magCandidateNorm = norm;
            s.magCandidateDip = dip;
        }
    }

    // Heading error between the measured heading, atan2(x, y), and the current delta, wrapped into
    // plus or minus pi.
    s.magDisagreement = WrapAngle(std::atan2(m6[0], m6[1]) - s.headingDelta);

    double k = c.magGain;
    if (params.magDisturbanceRejectionEnabled) {
        if (s.magDisturbanceDetected) {
            // Corrections are off until the accumulated rejection time exceeds maxRejectionTime,
            // then only divided by rejectionFactor. Undisturbed samples repay rejectionFactor * ts
            // each. With factor 2, ten seconds of rejection are repaid after five undisturbed
            // seconds.
            if (s.magRejectionTime <= params.maxRejectionTime) {
                s.magRejectionTime += ts;
                k = 0.0;
            } else {
                k /= params.rejectionFactor;
            }
        } else {
            const double paidBack = s.magRejectionTime - params.rejectionFactor * ts;
            s.magRejectionTime = paidBack > 0.0 ? paidBack : 0.0;
        }
    }

    // Start-up: the n-th sample after a reset corrects by at least 1/n, so
    // the heading settles at once instead of over magTimeConstant.
    if (s.magInitGain != 0.0) {
        if (s.magInitGain > k)
            k = s.magInitGain;
        // Starting from 1 the gain runs 1, 1/2, 1/3, and so on. It stops once gain *
        // magTimeConstant < ts. With ts = 0.01 and a 9 s constant, that is after roughly 900
        // samples.
        s.magInitGain = s.magInitGain / (s.magInitGain + 1);
        if (s.magInitGain * params.magTimeConstant < ts)
            s.magInitGain = 0.0;
    }

    s.headingDelta += k * s.magDisagreement;
    // The correction actually applied this sample, as an angular rate.
    s.magCorrectionRate = RatePerSecond(k * s.magDisagreement, ts);
    s.headingDelta = WrapAngle(s.headingDelta);
}

void OrientationFilter::UpdateBatch(const double* gyro, const double* acc, const double* mag, int count,
                                    double* out6D, double* out9D, double* outDelta, double* outBias,
                                    double* outBiasSigma, bool* outRest, bool* outMagDisturbance) {
    for (int i = 0; i < count; i++) {
        // Offsets are formed in size_t, so sample * 3 does not overflow int for large counts.
        const std::size_t i3 = SampleOffset(i, 3);
        const std::size_t i4 = SampleOffset(i, 4);
        if (mag)
            Update(gyro + i3, acc + i3, mag + i3);
        else
            Update(gyro + i3, acc + i3);
        if (out6D)
            GetQuaternion6D(out6D + i4);
        if (out9D)
            GetQuaternion9D(out9D + i4);
        if (outDelta)
            outDelta[i] = state.headingDelta;
        if (outBias)
            CopyVector(state.bias, 3, outBias + i3);
        if (outBiasSigma)
            outBiasSigma[i] = GetBiasEstimate(nullptr);
        if (outRest)
            outRest[i] = state.restDetected;
        if (outMagDisturbance)
            outMagDisturbance[i] = state.magDisturbanceDetected;
    }
}
