/*
 * Builds the inverse by hand, because a plain conjugate inverts only unit quaternions.
 */
#include "tracking/relative_rotation.h"

Eigen::Quaterniond RelativeRotation(const Eigen::Quaterniond& from, const Eigen::Quaterniond& to) {
    // A zero product here reaches SolveOffsetRotation as NotFinite.
    Eigen::Quaterniond inverse(0.0, 0.0, 0.0, 0.0);
    const double squaredNorm = from.squaredNorm();
    if (squaredNorm > 0.0)
        inverse.coeffs() = from.conjugate().coeffs() / squaredNorm;
    return inverse * to;
}
