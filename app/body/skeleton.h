#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "body/bone.h"
#include "body/joint.h"

// Global rotations (skeleton frame) handed to Skeleton::SetRotations by joint name.
using JointRotationMap = std::map<std::string, Eigen::Matrix3d>;

// The joint tree of the tracked body, built from a skeleton configuration
// document ("joints", "hierarchy", "rest_pose"). Configuration faults that the
// program cannot go on from end the process with exit code -1; a value of the
// wrong JSON type raises ConfigError naming the source, key and joint, invalid
// JSON the library's parse error, and a joint without a parent
// std::out_of_range, all left to the caller. `source` starts every message
// about the document; the path constructor's callers name the file.
// Checking the hierarchy and every walk of the tree (depth-first order,
// forward kinematics, release of the joints) take time linear in the number
// of joints and stack space independent of the tree's depth.
class Skeleton {
public:
    explicit Skeleton(const nlohmann::json& document, const std::string& source = "skeleton config");
    explicit Skeleton(const std::string& path);
    explicit Skeleton(const char* path) : Skeleton(std::string(path)) {}

    // Construction (skeleton_config.cpp, skeleton.cpp)
    void ParseConfig(const nlohmann::json& document, const std::string& source = "skeleton config");
    void UpdateLocalPoses(bool rotationOnly);
    void Print() const;
    void SortJoints();
    void CollectDepthFirst(const std::shared_ptr<Joint>& joint);
    void CreateBones();
    const std::shared_ptr<Joint>& ParentOf(const Joint& joint) const;

    // Kinematics (skeleton_kinematics.cpp)
    void SetRotations(const JointRotationMap& rotations);
    void SetRootPosition(const Eigen::Vector3d& position);
    void UpdateGlobalPoses();
    void ForwardKinematics(const std::shared_ptr<Joint>& joint);

    std::unordered_map<std::string, std::shared_ptr<Joint>> joints;
    std::vector<std::shared_ptr<Bone>> bones;
    std::vector<std::shared_ptr<Joint>> sortedJoints;
    std::shared_ptr<Joint> root;

private:
    // ForwardKinematics' stack, kept so that a pose update per frame
    // allocates nothing once it has run.
    std::vector<Joint*> kinematicsPending;
};
