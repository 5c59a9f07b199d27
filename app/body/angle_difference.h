#pragma once

// a - b wrapped into [-pi, pi]; pi and -pi themselves come back unchanged.
double AngleDifference(double a, double b);
