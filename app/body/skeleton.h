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
// program cannot go on from end the process with exit code -1; errors raised
// by the JSON library (wrong value types, invalid JSON) and the
// std::out_of_range of a joint without a parent leave the constructor for the
// caller.
class Skeleton {
public:
    explicit Skeleton(const nlohmann::json& document);
    explicit Skeleton(const std::string& path);
    explicit Skeleton(const char* path) : Skeleton(std::string(path)) {}

    // Construction (skeleton_config.cpp, skeleton.cpp)
    void ParseConfig(const nlohmann::json& document);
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
};
