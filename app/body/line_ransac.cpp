#include "body/line_ransac.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

static const int kStartIterationLimit = 500;

int RansacIterationLimit(int inliers, int count) {
    const int32_t largest = std::numeric_limits<int32_t>::max();
    const double w = static_cast<double>(inliers) / count;
    // ln(1 - w^2), the log of missing in one draw. When w^2 is 2^-54 or
    // less, 1 - w^2 rounds to 1 and this is 0: the limit would come out as
    // -inf, where the share is in truth so small that no int counts the
    // iterations. Below the top, the quotient is 0 (every point an inlier:
    // ln 0 = -inf) or more.
    const double logMiss = std::log(1.0 - w * w);
    if (!(logMiss < 0.0))
        return largest;
    const double limit = std::ceil(std::log(1.0 - 0.999) / logMiss);
    if (!(limit < static_cast<double>(largest)))
        return largest;
    return static_cast<int>(limit);
}

bool FitLineRansac(const std::vector<double>& xs, const std::vector<double>& ys, double threshold,
                   Eigen::Vector3d& line) {
    const int n = static_cast<int>(xs.size());
    if (ys.size() != xs.size() || n < 2)
        return false;

    std::random_device seedSource;
    std::mt19937 engine(static_cast<uint32_t>(seedSource()));
    std::uniform_int_distribution<int> pick(0, n - 1);

    int best = 0;
    int limit = kStartIterationLimit;
    int iteration = 0;
    double bestA = 0.0, bestB = 0.0, bestC = 0.0;
    do {
        iteration++;
        const int i1 = pick(engine);
        int i2 = pick(engine);
        while (i2 == i1)
            i2 = pick(engine);
        const double x1 = xs[i1], y1 = ys[i1], x2 = xs[i2], y2 = ys[i2];
        const double a = y2 - y1;
        const double b = x1 - x2;
        const double c = -a * x1 - b * y1;
        const double inverseNorm = 1.0 / std::hypot(a, b);
        int count = 0;
        for (int k = 0; k < n; k++) {
            if (std::abs(a * xs[k] + b * ys[k] + c) * inverseNorm < threshold)
                count++;
        }
        if (count > best) {
            best = count;
            bestA = a;
            bestB = b;
            bestC = c;
            limit = RansacIterationLimit(best, n);
        }
    } while (iteration < limit);

    // No inlier in any iteration: no line was ever kept.
    if (best == 0)
        return false;
    line = Eigen::Vector3d(bestA, bestB, bestC);
    return true;
}
