#pragma once

#include "tools/orientation_filter_data.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

// Field-by-field, bit-for-bit comparison of two filter states (so a
// not-a-number compares equal to itself and padding never matters).
inline void ExpectSameDoubles(const double* a, const double* b, int n, const std::string& name) {
    for (int i = 0; i < n; i++)
        EXPECT_EQ(0, std::memcmp(&a[i], &b[i], sizeof(double))) << name << "[" << i << "]: " << a[i] << " vs " << b[i];
}

inline void ExpectSameState(const OrientationFilterState& a, const OrientationFilterState& b) {
#define PELMORA_SAME_ARRAY(field) ExpectSameDoubles(a.field, b.field, int(sizeof(a.field) / sizeof(double)), #field)
#define PELMORA_SAME_VALUE(field) ExpectSameDoubles(&a.field, &b.field, 1, #field)
    PELMORA_SAME_ARRAY(gyroQuaternion);
    PELMORA_SAME_ARRAY(accQuaternion);
    PELMORA_SAME_VALUE(headingDelta);
    EXPECT_EQ(a.restDetected, b.restDetected);
    EXPECT_EQ(a.magDisturbanceDetected, b.magDisturbanceDetected);
    PELMORA_SAME_ARRAY(lastAccLowPass);
    PELMORA_SAME_ARRAY(accLowPassState);
    PELMORA_SAME_VALUE(accCorrectionRate);
    PELMORA_SAME_VALUE(magInitGain);
    PELMORA_SAME_VALUE(magDisagreement);
    PELMORA_SAME_VALUE(magCorrectionRate);
    PELMORA_SAME_ARRAY(bias);
    PELMORA_SAME_ARRAY(biasCovariance);
    PELMORA_SAME_ARRAY(motionBiasMatrixState);
    PELMORA_SAME_ARRAY(motionBiasVectorState);
    PELMORA_SAME_ARRAY(restSquaredDeviations);
    PELMORA_SAME_VALUE(restTime);
    PELMORA_SAME_ARRAY(restGyroLowPass);
    PELMORA_SAME_ARRAY(restGyroLowPassState);
    PELMORA_SAME_ARRAY(restAccLowPass);
    PELMORA_SAME_ARRAY(restAccLowPassState);
    PELMORA_SAME_ARRAY(restMagLowPass);
    PELMORA_SAME_ARRAY(restMagLowPassState);
    PELMORA_SAME_VALUE(magReferenceNorm);
    PELMORA_SAME_VALUE(magReferenceDip);
    PELMORA_SAME_VALUE(magUndisturbedTime);
    PELMORA_SAME_VALUE(magRejectionTime);
    PELMORA_SAME_VALUE(magCandidateNorm);
    PELMORA_SAME_VALUE(magCandidateDip);
    PELMORA_SAME_VALUE(magCandidateTime);
    PELMORA_SAME_ARRAY(magNormDip);
    PELMORA_SAME_ARRAY(magNormDipLowPassState);
#undef PELMORA_SAME_ARRAY
#undef PELMORA_SAME_VALUE
}
