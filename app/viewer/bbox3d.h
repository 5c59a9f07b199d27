#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

// A wire box for the debug viewer. center x and y give the middle of its
// footprint and center z the height of its bottom face; size gives its
// extents along x, y and z. corners, when not empty, are the box's own
// eight corners in the order of ComputeBoxCorners and replace center and
// size for drawing. extra is carried along for the caller and not read.
struct BBox3d {
    std::int32_t id = 0;
    Eigen::Vector3f center = Eigen::Vector3f::Zero();
    Eigen::Vector3f size = Eigen::Vector3f::Zero();
    Eigen::Vector3f extra = Eigen::Vector3f::Zero();
    Eigen::Vector3f color = Eigen::Vector3f::Zero();
    std::vector<Eigen::Vector3f> corners;
};
