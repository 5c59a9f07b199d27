#pragma once

#include <vector>

#include <Eigen/Core>

// Fits a 2-D line a x + b y + c = 0 (not normalised) by random sampling:
// each iteration takes the line through two distinct sample indices and
// counts the points closer than threshold; the line with the most such
// inliers is kept, and the number of iterations adapts to the inlier share
// for 99.9 % confidence (500 at first). False, line untouched, when the lists
// differ in length, hold fewer than 2 points, or no iteration found an inlier.
bool FitLineRansac(const std::vector<double>& xs, const std::vector<double>& ys, double threshold,
                   Eigen::Vector3d& line);

// Iterations needed after finding `inliers` of `count` points, held within 0
// and the largest 32-bit value (also where the share is too small for the
// double arithmetic, 2 among 2^28 points and beyond).
int RansacIterationLimit(int inliers, int count);
