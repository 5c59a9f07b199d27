#pragma once

#include "tools/orientation_filter_data.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

// Every double field of the filter state, scalars and arrays alike.
#define PELMORA_STATE_DOUBLE_FIELDS(FIELD)                                                                            \
    FIELD(gyroQuaternion) FIELD(accQuaternion) FIELD(headingDelta) FIELD(lastAccLowPass) FIELD(accLowPassState)      \
    FIELD(accCorrectionRate) FIELD(magInitGain) FIELD(magDisagreement) FIELD(magCorrectionRate) FIELD(bias)           \
    FIELD(biasCovariance) FIELD(motionBiasMatrixState) FIELD(motionBiasVectorState) FIELD(restSquaredDeviations)      \
    FIELD(restTime) FIELD(restGyroLowPass) FIELD(restGyroLowPassState) FIELD(restAccLowPass)                          \
    FIELD(restAccLowPassState) FIELD(restMagLowPass) FIELD(restMagLowPassState) FIELD(magReferenceNorm)               \
    FIELD(magReferenceDip) FIELD(magUndisturbedTime) FIELD(magRejectionTime) FIELD(magCandidateNorm)                  \
    FIELD(magCandidateDip) FIELD(magCandidateTime) FIELD(magNormDip) FIELD(magNormDipLowPassState)

// The doubles of one field, whether it is a scalar or an array.
inline const double* FieldDoubles(const double& value) { return &value; }
template <int N>
inline const double* FieldDoubles(const double (&values)[N]) { return values; }

// Field-by-field, bit-for-bit comparison of two filter states (so a
// not-a-number compares equal to itself and padding never matters).
inline void ExpectSameDoubles(const double* a, const double* b, int n, const std::string& name) {
    for (int i = 0; i < n; i++)
        EXPECT_EQ(0, std::memcmp(&a[i], &b[i], sizeof(double))) << name << "[" << i << "]: " << a[i] << " vs " << b[i];
}

inline void ExpectSameState(const OrientationFilterState& a, const OrientationFilterState& b) {
#define PELMORA_SAME_FIELD(field)                                                                                     \
    ExpectSameDoubles(FieldDoubles(a.field), FieldDoubles(b.field), int(sizeof(a.field) / sizeof(double)), #field);
    PELMORA_STATE_DOUBLE_FIELDS(PELMORA_SAME_FIELD)
#undef PELMORA_SAME_FIELD
    EXPECT_EQ(a.restDetected, b.restDetected);
    EXPECT_EQ(a.magDisturbanceDetected, b.magDisturbanceDetected);
}

// True when every double of the state is finite; names the first that is not.
inline ::testing::AssertionResult StateIsFinite(const OrientationFilterState& s) {
#define PELMORA_FINITE_FIELD(field)                                                                                   \
    for (int i = 0; i < int(sizeof(s.field) / sizeof(double)); i++)                                                   \
        if (!std::isfinite(FieldDoubles(s.field)[i]))                                                                 \
            return ::testing::AssertionFailure() << #field << "[" << i << "] = " << FieldDoubles(s.field)[i];
    PELMORA_STATE_DOUBLE_FIELDS(PELMORA_FINITE_FIELD)
#undef PELMORA_FINITE_FIELD
    return ::testing::AssertionSuccess();
}
