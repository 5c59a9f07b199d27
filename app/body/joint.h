#pragma once

#include <memory>
#include <string>
#include <vector>

#include "body/pose.h"

// One named joint of the tracked body. The skeleton writes the members
// directly; the link to the parent is a name, the links to the children are
// shared references, so ownership runs only downward and no cycle forms.
class Joint {
public:
    explicit Joint(std::string jointName) : name(std::move(jointName)) {}
    ~Joint();
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    std::string GetName() const { return name; }
    Pose GetLocalPose() const { return localPose; }
    Pose GetGlobalPose() const { return globalPose; }

    std::string name;
    std::string parentName;
    std::vector<std::shared_ptr<Joint>> children;
    Pose localPose;
    Pose globalPose;
};
