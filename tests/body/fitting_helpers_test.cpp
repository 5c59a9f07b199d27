#include "body/line_ransac.h"
#include "body/polynomial_fit.h"
#include "body/vector_normalization.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

void ExpectRow(const Eigen::Matrix<double, 2, 3>& m, int row, const Eigen::Vector3d& expected, double tolerance) {
    EXPECT_LT((m.row(row).transpose() - expected).norm(), tolerance) << "row " << row << ": " << m.row(row);
}

TEST(TangentBasis, KnownDirections) {
    const double r = std::sqrt(0.5);
    const struct {
        Eigen::Vector3d v, b1, b2;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        // Along -z the projection of +z vanishes: built from +x instead.
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        // 45 degrees between x and z: b1 is +z with v's part taken out.
        {{r, 0, r}, {-r, 0, r}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        const Eigen::Matrix<double, 2, 3> basis = TangentBasis(c.v);
        ExpectRow(basis, 0, c.b1, 1e-15);
        ExpectRow(basis, 1, c.b2, 1e-15);
    }
}

TEST(TangentBasis, RowsAreOrthonormalAndPerpendicularToTheDirection) {
    std::mt19937 engine(5);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 1000; i++) {
        const Eigen::Vector3d v = Eigen::Vector3d(normal(engine), normal(engine), normal(engine)).normalized();
        const Eigen::Matrix<double, 2, 3> basis = TangentBasis(v);
        const Eigen::Vector3d b1 = basis.row(0).transpose(), b2 = basis.row(1).transpose();
        EXPECT_NEAR(b1.norm(), 1.0, 1e-12);
        EXPECT_NEAR(b2.norm(), 1.0, 1e-12);
        EXPECT_NEAR(b1.dot(b2), 0.0, 1e-12);
        EXPECT_NEAR(b1.dot(v), 0.0, 1e-12);
        EXPECT_NEAR(b2.dot(v), 0.0, 1e-12);
        EXPECT_GE(b1.z(), 0.0);  // the projection of +z points up
    }
}

// Both derivatives checked against central differences of 1 / |v| and v / |v|.
TEST(NormalizationDerivatives, MatchCentralDifferences) {
    const Eigen::Vector3d points[] = {{0.3, -1.2, 2.5}, {1, 0, 0}, {-0.01, 0.02, 0.005}};
    for (const Eigen::Vector3d& v : points) {
        const double h = 1e-6 * v.norm();
        Eigen::Vector3d gradient;
        Eigen::Matrix3d jacobian;
        for (int j = 0; j < 3; j++) {
            const Eigen::Vector3d step = h * Eigen::Vector3d::Unit(j);
            gradient(j) = (1.0 / (v + step).norm() - 1.0 / (v - step).norm()) / (2 * h);
            jacobian.col(j) = ((v + step).normalized() - (v - step).normalized()) / (2 * h);
        }
        EXPECT_LT((InverseNormGradient(v) - gradient).norm(), 1e-6 * gradient.norm()) << v.transpose();
        EXPECT_LT((NormalizationJacobian(v) - jacobian).norm(), 1e-6 * jacobian.norm()) << v.transpose();
    }
    // By hand at (0, 0, 2): gradient (0, 0, -1/4); Jacobian diag(1/2, 1/2, 0).
    EXPECT_EQ(InverseNormGradient(Eigen::Vector3d(0, 0, 2)), Eigen::Vector3d(0, 0, -0.25));
    EXPECT_EQ(NormalizationJacobian(Eigen::Vector3d(0, 0, 2)), Eigen::Vector3d(0.5, 0.5, 0).asDiagonal().toDenseMatrix());
}

TEST(FitPolynomial, LeastSquaresCoefficients) {
    Eigen::VectorXd coeffs;
    ASSERT_TRUE(FitPolynomial({0, 1, 2}, {1, 3, 5}, 2, coeffs));
    ASSERT_EQ(coeffs.size(), 2);
    EXPECT_NEAR(coeffs(0), 1, 1e-12);
    EXPECT_NEAR(coeffs(1), 2, 1e-12);

    // y = 2 - x + 0.5 x^2 sampled exactly at five points.
    std::vector<double> xs{-2, -1, 0, 1, 3}, ys;
    for (double x : xs)
        ys.push_back(2 - x + 0.5 * x * x);
    ASSERT_TRUE(FitPolynomial(xs, ys, 3, coeffs));
    EXPECT_LT((coeffs - Eigen::Vector3d(2, -1, 0.5)).norm(), 1e-12);

    // A straight line through (0, 0), (1, 1), (2, 1), (3, 3): by the normal
    // equations the slope is 0.9 and the intercept
    // 1.25 - 0.9 * 1.5 = -0.1 (Sxx = 5, Sxy = 4.5, means 1.5 and 1.25).
    ASSERT_TRUE(FitPolynomial({0, 1, 2, 3}, {0, 1, 1, 3}, 2, coeffs));
    EXPECT_NEAR(coeffs(0), -0.1, 1e-12);
    EXPECT_NEAR(coeffs(1), 0.9, 1e-12);

    // Order 1 is the mean.
    ASSERT_TRUE(FitPolynomial({5, 6, 7}, {1, 2, 6}, 1, coeffs));
    ASSERT_EQ(coeffs.size(), 1);
    EXPECT_NEAR(coeffs(0), 3, 1e-12);
}

TEST(FitPolynomial, RejectedCallsLeaveTheCoefficients) {
    const Eigen::VectorXd before = Eigen::Vector2d(7, 8);
    Eigen::VectorXd coeffs = before;
    EXPECT_FALSE(FitPolynomial({0, 1, 2}, {1, 3}, 2, coeffs));
    EXPECT_EQ(coeffs, before);
    for (int order : {0, -1}) {
        EXPECT_FALSE(FitPolynomial({0, 1, 2}, {1, 3, 5}, order, coeffs)) << order;
        EXPECT_EQ(coeffs, before);
    }
}

// Proportional, allowing either sign.
void ExpectLineThrough(const Eigen::Vector3d& line, const Eigen::Vector3d& expected) {
    const Eigen::Vector3d a = line.normalized(), b = expected.normalized();
    EXPECT_LT(std::min((a - b).norm(), (a + b).norm()), 1e-12) << line.transpose();
}

TEST(FitLineRansac, CollinearPointsGiveOneOfThePairLines) {
    // Through (0, 1), (1, 3), (2, 5): 2 x - y + 1 = 0, scaled by the drawn
    // pair: (2, -1, 1) for points 1 and 2, (-2, 1, -1) for 2 and 1, (4, -2, 2)
    // for 1 and 3, and so on.
    const std::vector<double> xs{0, 1, 2}, ys{1, 3, 5};
    for (int run = 0; run < 50; run++) {
        Eigen::Vector3d line(9, 9, 9);
        ASSERT_TRUE(FitLineRansac(xs, ys, 0.01, line));
        ExpectLineThrough(line, Eigen::Vector3d(2, -1, 1));
        const double scale = line.x() / 2;
        EXPECT_TRUE(std::abs(scale) == 1 || std::abs(scale) == 2) << line.transpose();
        EXPECT_EQ(line, scale * Eigen::Vector3d(2, -1, 1));
    }
    Eigen::Vector3d line;
    ASSERT_TRUE(FitLineRansac({1, 4}, {2, 6}, 0.5, line));
    ExpectLineThrough(line, Eigen::Vector3d(4, -3, 2));  // 4 x - 3 y + 2 = 0 through (1, 2) and (4, 6)
}

TEST(FitLineRansac, FindsTheLineAmongOutliers) {
    // 60 points on y = 0.5 x - 1 with small noise, 40 far off it.
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> along(-10, 10), noise(-0.01, 0.01), spread(-20, 20);
    std::vector<double> xs, ys;
    for (int i = 0; i < 60; i++) {
        const double x = along(engine);
        xs.push_back(x);
        ys.push_back(0.5 * x - 1 + noise(engine));
    }
    for (int i = 0; i < 40; i++) {
        const double x = along(engine);
        xs.push_back(x);
        ys.push_back(0.5 * x - 1 + (i % 2 ? 1 : -1) * (1 + std::abs(spread(engine))));
    }
    for (int run = 0; run < 10; run++) {
        Eigen::Vector3d line;
        ASSERT_TRUE(FitLineRansac(xs, ys, 0.05, line));
        // Every outlier far from the kept line, most of the 60 near it: the
        // line runs through two of them, and two that lie close together
        // tilt it by their noise enough to leave the farthest ones beyond
        // 0.05 (in about one fit of 2000 it holds only 50 to 59 of them).
        // Kept with fewer than 40, the search would go on for at least 40
        // draws, a third of which take two of the 60: it ends on such a line
        // about once in 10^8.
        const double inverse = 1 / std::hypot(line.x(), line.y());
        int nearInliers = 0, nearOutliers = 0;
        for (std::size_t k = 0; k < xs.size(); k++)
            (k < 60 ? nearInliers : nearOutliers) +=
                std::abs(line.x() * xs[k] + line.y() * ys[k] + line.z()) * inverse < 0.05;
        EXPECT_GE(nearInliers, 40);
        EXPECT_EQ(nearOutliers, 0);
        EXPECT_NEAR(-line.x() / line.y(), 0.5, 0.01);  // slope
    }
}

// 10 points on y = 2 x + 1 among 490 scattered at random: a draw takes two
// of the 10 with probability 90 / 249500, so 500 draws find the line only
// one time in six. The adaptive limit, 431735 after a first line through
// 2 points (2 of 500) and 17266 once the 10 are found, finds it every time.
TEST(FitLineRansac, IterationLimitAdaptsToTheInlierShare) {
    std::vector<double> xs, ys;
    for (int i = 0; i < 10; i++) {
        xs.push_back(i);
        ys.push_back(2 * i + 1);
    }
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> spread(-50, 50);
    while (xs.size() < 500) {
        const double x = spread(engine), y = spread(engine);
        if (std::abs(2 * x - y + 1) / std::sqrt(5.0) > 1e-3) {  // off the line
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    for (int run = 0; run < 8; run++) {
        Eigen::Vector3d line;
        ASSERT_TRUE(FitLineRansac(xs, ys, 1e-6, line));
        ExpectLineThrough(line, Eigen::Vector3d(2, -1, 1));
    }
}

// Points on y = 0 at x = 0, 4 and 8; six more at a distance of exactly 1 from
// it (x = 1 to 7, y = +-1); eight on the vertical x = 1000, far off. For a
// pair on y = 0, a = 0 and b = +-4 or +-8, so each distance |b y| / |b| is
// exactly 1. With a threshold of 1 those six are no inliers (the test is
// strict): y = 0 holds 3 points, x = 1000 holds 8, and no other line through
// two of the points more than 5 (every pair enumerated). Counting the six,
// y = 0 would hold 9 and win.
TEST(FitLineRansac, PointAtTheThresholdIsNoInlier) {
    std::vector<double> xs{0, 4, 8, 1, 2, 3, 5, 6, 7}, ys{0, 0, 0, 1, -1, 1, -1, 1, -1};
    for (int k = 0; k < 8; k++) {
        xs.push_back(1000);
        ys.push_back(1000 + 50 * k);
    }
    for (int run = 0; run < 20; run++) {
        Eigen::Vector3d line;
        ASSERT_TRUE(FitLineRansac(xs, ys, 1.0, line));
        EXPECT_EQ(line.y(), 0.0) << line.transpose();
        EXPECT_EQ(line.z(), -1000 * line.x()) << line.transpose();
    }
}

TEST(FitLineRansac, RejectedInputsLeaveTheLine) {
    const Eigen::Vector3d before(7, 8, 9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<double> xs, ys;
        double threshold;
    } cases[] = {
        {"one point", {1}, {2}, 1.0},
        {"no points", {}, {}, 1.0},
        {"unequal lengths", {1, 2, 3}, {1, 2}, 1.0},
        // No distance undercuts these: no iteration keeps a line.
        {"zero threshold", {0, 1, 2}, {0, 1, 3}, 0.0},
        {"negative threshold", {0, 1, 2}, {0, 1, 3}, -1.0},
        {"threshold not a number", {0, 1, 2}, {0, 1, 3}, nan},
        {"only coincident points", {1, 1, 1}, {2, 2, 2}, 1.0},
    };
    for (const auto& c : cases) {
        Eigen::Vector3d line = before;
        EXPECT_FALSE(FitLineRansac(c.xs, c.ys, c.threshold, line)) << c.name;
        EXPECT_EQ(line, before) << c.name;
    }
}

TEST(FitLineRansac, IterationLimitAfterAnImprovement) {
    // ceil(ln 0.001 / ln(1 - w^2)) worked out by hand.
    EXPECT_EQ(RansacIterationLimit(50, 100), 25);     // ln 0.001 / ln 0.75 = 24.01
    EXPECT_EQ(RansacIterationLimit(2, 10), 170);      // / ln 0.96 = 169.2
    EXPECT_EQ(RansacIterationLimit(2, 100), 17266);   // / ln 0.9996 = 17265.9
    EXPECT_EQ(RansacIterationLimit(10, 1000), 69075); // / ln 0.9999 = 69074.3
    EXPECT_EQ(RansacIterationLimit(5, 5), 0);         // all inliers: ln 0 = -inf
    // 2 among 100000 would need 1.7e10 iterations: held at the largest int.
    EXPECT_EQ(RansacIterationLimit(2, 100000), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(RansacIterationLimit(1, 1000000), std::numeric_limits<int32_t>::max());
    // 2 among 2^28: w^2 = 2^-54, and 1 - w^2 rounds to 1, so ln(1 - w^2) is
    // 0. The limit it stands for, ln 1000 * 2^54, is far beyond any int.
    EXPECT_EQ(RansacIterationLimit(2, 1 << 28), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(RansacIterationLimit(1, std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max());
}

TEST(SolvePolynomialBisection, Cases) {
    double x = -1;
    EXPECT_TRUE(SolvePolynomialBisection({1}, 0.3, 0, 1, x));
    // 0.5, 0.25, 0.375, 0.3125, 0.28125, 0.296875, 0.3046875, 0.30078125
    EXPECT_EQ(x, 0.30078125);

    // Bounds the wrong way round, or a falling p: every step moves towards 1.
    EXPECT_FALSE(SolvePolynomialBisection({1}, 0.3, 1, 0, x));
    EXPECT_NEAR(x, 1, 1e-15);
    EXPECT_FALSE(SolvePolynomialBisection({-1}, -0.3, 0, 1, x));
    EXPECT_NEAR(x, 1, 1e-15);

    // p = 0 is within 0.001 of 0.0005 at once.
    EXPECT_TRUE(SolvePolynomialBisection({}, 0.0005, 0, 1, x));
    EXPECT_EQ(x, 0.5);

    // p(x) = x + x^3 = 10 at x = 2.
    EXPECT_TRUE(SolvePolynomialBisection({1, 0, 1}, 10, 0, 5, x));
    EXPECT_NEAR(x, 2, 0.001 / 13);  // p' = 13 near 2
}

TEST(SolvePolynomialNewton, Cases) {
    double x = 1;
    EXPECT_TRUE(SolvePolynomialNewton({0, 1}, 2, x, 10, 1e-9));
    EXPECT_NEAR(x, std::sqrt(2.0), 1e-10);

    x = 1;
    EXPECT_FALSE(SolvePolynomialNewton({0, 1}, 2, x, 2, 1e-9));
    EXPECT_EQ(x, 1);
    EXPECT_FALSE(SolvePolynomialNewton({0, 1}, 2, x, 0, 1e-9));
    EXPECT_EQ(x, 1);

    x = 0;  // p'(0) = 0: the step is not finite
    EXPECT_FALSE(SolvePolynomialNewton({0, 1}, 2, x, 10, 1e-9));
    EXPECT_EQ(x, 0);

    // p(x) = 2 x + 3 x^2 = 1 at x = 1/3 (3 x^2 + 2 x - 1 = (3 x - 1)(x + 1)).
    x = 1;
    EXPECT_TRUE(SolvePolynomialNewton({2, 3}, 1, x, 20, 1e-12));
    EXPECT_NEAR(x, 1.0 / 3, 1e-12);
    // A start already at the root passes at once.
    x = 1.0 / 3;
    EXPECT_TRUE(SolvePolynomialNewton({2, 3}, 1, x, 1, 1e-9));
}

}  // namespace
