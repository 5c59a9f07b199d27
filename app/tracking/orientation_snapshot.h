#pragma once

#include <map>

#include <Eigen/Core>
#include <Eigen/Geometry>

// Slot id to the orientation a tracker reported when a reference pose was
// taken (quaternion stored x, y, z, w, as received, not normalised).
using OrientationSnapshot = std::map<int, Eigen::Quaterniond>;
