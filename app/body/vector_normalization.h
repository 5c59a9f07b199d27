#pragma once

#include <Eigen/Core>

// Two unit rows spanning the plane perpendicular to the unit direction v:
// b1 from the projection of +z (of +x when v is +z, or when the projection of
// +z vanishes, as for -z), b2 = v x b1.
Eigen::Matrix<double, 2, 3> TangentBasis(const Eigen::Vector3d& v);

// The gradient of 1 / |v|: -v / |v|^3. Undefined for the zero vector.
Eigen::Vector3d InverseNormGradient(const Eigen::Vector3d& v);

// The Jacobian of v / |v|: I / |v| - v v^T / |v|^3. Undefined for the zero vector.
Eigen::Matrix3d NormalizationJacobian(const Eigen::Vector3d& v);
