#pragma once

// The three plain records an OrientationFilter keeps by value: what the
// caller chooses, what the filter remembers between samples, and what set-up
// derives from the two. Fixed-size fields only, so a filter can be copied,
// saved and restored whole without touching the heap.
//
// Quaternions are double[4] in the order w, x, y, z; 3x3 matrices are
// double[9] in row-major order. Low-pass coefficient arrays hold b0, b1, b2
// and a1, a2; a low-pass state holds two values per channel.

struct OrientationFilterParams {
    double accTimeConstant = 3.0;           // s
    double magTimeConstant = 9.0;           // s
    bool motionBiasEstimationEnabled = false;
    bool restBiasEstimationEnabled = true;
    bool magDisturbanceRejectionEnabled = true;
    double initialBiasSigma = 0.5;          // deg/s
    double biasDriftTime = 100.0;           // s
    double biasLimit = 2.0;                 // deg/s
    double motionBiasSigma = 0.1;           // deg/s
    double verticalBiasFactor = 1e-4;
    double restBiasSigma = 0.03;            // deg/s
    double restMinTime = 1.5;               // s
    double restFilterTimeConstant = 0.5;    // s
    double restGyroThreshold = 2.0;         // deg/s
    double restAccThreshold = 0.5;          // accelerometer unit
    double restMagThreshold = 0.1;          // fraction of the filtered field norm
    double magNormDipTimeConstant = 0.05;   // s; zero or below switches that low-pass off
    double magReferenceTimeConstant = 20.0; // s
    double magNormThreshold = 0.1;          // fraction of the reference norm
    double magDipThreshold = 10.0;          // deg
    double newReferenceTime = 20.0;         // s
    double firstReferenceTime = 5.0;        // s
    double newReferenceMinGyro = 20.0;      // deg/s
    double minUndisturbedTime = 0.5;        // s
    double maxRejectionTime = 60.0;         // s
    double rejectionFactor = 2.0;
};

struct OrientationFilterState {
    double gyroQuaternion[4] = {};
    double accQuaternion[4] = {};
    double headingDelta = 0.0;
    bool restDetected = false;
    bool magDisturbanceDetected = false;
    double lastAccLowPass[3] = {};
    double accLowPassState[6] = {};
    double accCorrectionRate = 0.0;
    double magInitGain = 0.0;
    double magDisagreement = 0.0;
    double magCorrectionRate = 0.0;
    double bias[3] = {};
    double biasCovariance[9] = {};
    double motionBiasMatrixState[18] = {};
    double motionBiasVectorState[4] = {};
    double restSquaredDeviations[3] = {};
    double restTime = 0.0;
    double restGyroLowPass[3] = {};
    double restGyroLowPassState[6] = {};
    double restAccLowPass[3] = {};
    double restAccLowPassState[6] = {};
    double restMagLowPass[3] = {};
    double restMagLowPassState[6] = {};
    double magReferenceNorm = 0.0;
    double magReferenceDip = 0.0;
    double magUndisturbedTime = 0.0;
    double magRejectionTime = 0.0;
    double magCandidateNorm = 0.0;
    double magCandidateDip = 0.0;
    double magCandidateTime = 0.0;
    double magNormDip[2] = {};
    double magNormDipLowPassState[4] = {};
};

struct OrientationFilterCoefficients {
    double gyroSampleTime = 0.0;
    double accSampleTime = 0.0;
    double magSampleTime = 0.0;
    double accLowPassB[3] = {};
    double accLowPassA[2] = {};
    double magGain = 0.0;
    double initialBiasVariance = 0.0;
    double biasProcessVariance = 0.0;
    double motionMeasurementVariance = 0.0;
    double verticalMeasurementVariance = 0.0;
    double restMeasurementVariance = 0.0;
    double restGyroLowPassB[3] = {};
    double restGyroLowPassA[2] = {};
    double restAccLowPassB[3] = {};
    double restAccLowPassA[2] = {};
    double restMagLowPassB[3] = {};
    double restMagLowPassA[2] = {};
    double magReferenceGain = 0.0;
    double magNormDipLowPassB[3] = {};
    double magNormDipLowPassA[2] = {};
};
