#pragma once

#include <vector>

#include <Eigen/Core>

// Least-squares fit of y = c_0 + c_1 x + ... + c_(order-1) x^(order-1).
// False, coeffs untouched, when the lists differ in length or order < 1.
bool FitPolynomial(const std::vector<double>& xs, const std::vector<double>& ys, int order, Eigen::VectorXd& coeffs);

// The two solvers work on p(x) = c_0 x + c_1 x^2 + ... (no constant term).

// Halves [lo, hi] up to 50 times, assuming p rises from lo to hi; x receives
// every midpoint. True once |p(x) - target| < 0.001.
bool SolvePolynomialBisection(const std::vector<double>& c, double target, double lo, double hi, double& x);

// Newton steps from x; true with the passing iterate once
// |p(x) - target| < tolerance, else false with x restored to its start.
bool SolvePolynomialNewton(const std::vector<double>& c, double target, double& x, int maxIterations,
                           double tolerance);
