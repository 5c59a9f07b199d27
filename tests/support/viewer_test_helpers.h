#pragma once

// Small helpers the viewer's tests and benchmark share: whether an X display
// is named at all, a pose that only moves, and a box from centre and size.

#include <cstdint>
#include <cstdlib>

#include <Eigen/Core>

#include "viewer/bbox3d.h"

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

// A box without corners of its own: drawn from its centre and size.
inline BBox3d SizedBox(std::int32_t id, const Eigen::Vector3f& center, const Eigen::Vector3f& size,
                       const Eigen::Vector3f& color) {
    BBox3d box;
    box.id = id;
    box.center = center;
    box.size = size;
    box.color = color;
    return box;
}
