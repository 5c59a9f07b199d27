#pragma once

#include <vector>

#include <Eigen/Core>

#include "viewer/bbox3d.h"

// Writes the eight corners of box into corners: 0 to 3 go round the bottom
// face at z = center z, starting at (-x, -y), then (-x, +y), (+x, +y),
// (+x, -y); 4 to 7 lie above them at center z + size z / 2.
void ComputeBoxCorners(const BBox3d& box, std::vector<Eigen::Vector3f>& corners);
