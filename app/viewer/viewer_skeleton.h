#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

// A skeleton snapshot for the debug viewer: world poses by joint name, and
// bones as pairs of joint names drawn as lines between their joints.
struct ViewerSkeleton {
    std::map<std::string, Eigen::Matrix4d> jointPoses;
    std::vector<std::pair<std::string, std::string>> bones;
};
