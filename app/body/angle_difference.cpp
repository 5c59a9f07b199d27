/*
 * Wraps a - b into [-pi, pi]; fmod keeps the sign of a - b, so one shift of 2 pi is enough.
 */
#include "body/angle_difference.h"

#include <cmath>

static const double kPi = 3.141592653589793;
static const double kTwoPi = 6.283185307179586;

double AngleDifference(double a, double b) {
    const double c = std::fmod(a - b, kTwoPi);
    if (c > kPi)
        return c - kTwoPi;
    if (c < -kPi)
        return c + kTwoPi;
    return c;
}
