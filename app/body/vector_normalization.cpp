/*
 * Tangent-plane bases and derivatives of normalisation for 3-vectors, from closed-form
 * expressions; both derivatives divide by |v| and its cube.
 */
#include "body/vector_normalization.h"

#include <cmath>

#include <Eigen/Geometry>

static Eigen::Vector3d ProjectOut(const Eigen::Vector3d& e, const Eigen::Vector3d& v) {
    return e - v.dot(e) * v;
}

Eigen::Matrix<double, 2, 3> TangentBasis(const Eigen::Vector3d& v) {
    const Eigen::Vector3d up(0.0, 0.0, 1.0);
    const Eigen::Vector3d forward(1.0, 0.0, 0.0);
    // An exact comparison: only v equal to +z switches to +x, and a v near +z still projects +z to
    // a short nonzero vector that is then scaled to unit length.
    Eigen::Vector3d b1 = ProjectOut(v == up ? forward : up, v);
    // Along -z the projection of +z is zero: a basis of zero rows would
    // silently flatten whatever is built on it.
    if (!(b1.squaredNorm() > 0.0))
        b1 = ProjectOut(forward, v);
    if (b1.squaredNorm() > 0.0)
        b1 /= b1.norm();
    const Eigen::Vector3d b2 = v.cross(b1);
    Eigen::Matrix<double, 2, 3> basis;
    basis.row(0) = b1.transpose();
    basis.row(1) = b2.transpose();
    return basis;
}

Eigen::Vector3d InverseNormGradient(const Eigen::Vector3d& v) {
    const double k = -1.0 / std::pow(v.norm(), 3);
    return k * v;
}

Eigen::Matrix3d NormalizationJacobian(const Eigen::Vector3d& v) {
    const double r = v.norm();
    const double r3 = std::pow(r, 3);
    Eigen::Matrix3d J;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            J(i, j) = -v(i) * v(j) / r3;
        // The diagonal is overwritten after the inner loop. For v = (1, 0, 0): r = 1, so J(0,0) =
        // 1 - 1 = 0, the direction along v that normalising discards.
        J(i, i) = 1.0 / r - v(i) * v(i) / r3;
    }
    return J;
}
