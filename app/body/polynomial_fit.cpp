/*
 * Fits polynomial coefficients by least squares and solves p(x) = target by bisection or by
 * Newton's method.
 */
#include "body/polynomial_fit.h"

#include <cmath>

#include <Eigen/QR>

bool FitPolynomial(const std::vector<double>& xs, const std::vector<double>& ys, int order, Eigen::VectorXd& coeffs) {
    const int n = static_cast<int>(xs.size());
    if (ys.size() != xs.size())
        return false;
    // Without a first column there is no design matrix to solve.
    if (order < 1)
        return false;
    // order counts coefficients, not the degree: column j holds x^j, so order 3 fits c0 + c1 x +
    // c2 x^2.
    Eigen::MatrixXd A(n, order);
    Eigen::VectorXd y(n);
    for (int i = 0; i < n; i++) {
        A(i, 0) = 1.0;
        for (int j = 1; j < order; j++)
            A(i, j) = A(i, j - 1) * xs[i];
        y(i) = ys[i];
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A);
    coeffs = qr.solve(y);
    return true;
}

// Starts power at x, so c[j] multiplies x^(j+1) and there is no constant term: c = {2, 3} at x = 2
// gives 4 + 12 = 16.
static double PolynomialValue(const std::vector<double>& c, double x) {
    double value = 0.0;
    double power = x;
    for (double coefficient : c) {
        value += coefficient * power;
        power *= x;
    }
    return value;
}

bool SolvePolynomialBisection(const std::vector<double>& c, double target, double lo, double hi, double& x) {
    for (int step = 0; step < 50; step++) {
        const double mid = (hi + lo) * 0.5;
        x = mid;
        const double value = PolynomialValue(c, mid);
        if (std::abs(value - target) < 0.001)
            return true;
        // Assumes p rises over [lo, hi]; on failure x keeps the last midpoint.
        if (target > value)
            lo = mid;
        else
            hi = mid;
    }
    return false;
}

bool SolvePolynomialNewton(const std::vector<double>& c, double target, double& x, int maxIterations,
                           double tolerance) {
    const double start = x;
    for (int iteration = 0; iteration < maxIterations; iteration++) {
        double value = 0.0;
        double derivative = 0.0;
        double power = 1.0;  // x^j
        for (std::size_t j = 0; j < c.size(); j++) {
            derivative += static_cast<double>(j + 1) * c[j] * power;
            // Power grows between the two sums, so the value takes c[j] x^(j+1) like
            // PolynomialValue and the derivative takes (j + 1) c[j] x^j.
            power *= x;
            value += c[j] * power;
        }
        if (std::abs(value - target) < tolerance)
            return true;
        x = x - (value - target) / derivative;
    }
    // A failed search hands back the starting guess.
    x = start;
    return false;
}
