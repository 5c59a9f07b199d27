#pragma once

// Small helpers the viewer's tests and benchmark share: whether an X display
// is named at all, and a pose that only moves.

#include <cstdlib>

#include <Eigen/Core>

inline bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

inline Eigen::Matrix4d Translated(double x, double y, double z) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose(0, 3) = x;
    pose(1, 3) = y;
    pose(2, 3) = z;
    return pose;
}
