#pragma once

#include <Eigen/Core>

using Transform34d = Eigen::Matrix<double, 3, 4>;

// Rotation slerped from A's to B's by t, translation blended linearly; t is
// not clamped.
Eigen::Matrix4d InterpolateTransform(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b, double t);

// A after B for 3x4 rigid transforms [R t]: rotation R_A R_B, translation
// R_A t_B + t_A.
Transform34d ComposeTransforms(const Transform34d& a, const Transform34d& b);
