// Derived structure of a skeleton: local poses, the summary, the depth-first
// order and the bones.

#include "body/skeleton.h"

#include <iostream>
#include <stdexcept>

#include <Eigen/LU>

// Strict lookup: a joint that no hierarchy entry lists as a child has no
// parent, and the caller must hear which joint that is.
const std::shared_ptr<Joint>& Skeleton::ParentOf(const Joint& joint) const {
    auto it = joints.find(joint.parentName);
    if (it == joints.end())
        throw std::out_of_range("Joint without a parent in hierarchy: " + joint.name);
    return it->second;
}

void Skeleton::UpdateLocalPoses(bool rotationOnly) {
    for (auto& [name, joint] : joints) {
        if (name == "root")
            continue;
        const std::shared_ptr<Joint>& parent = ParentOf(*joint);
        if (rotationOnly) {
            const Eigen::Matrix3d parentRotation = parent->globalPose.GetRotation();
            joint->localPose.SetRotation(parentRotation.inverse() * joint->globalPose.GetRotation());
        } else {
            joint->localPose = parent->globalPose.Inverse() * joint->globalPose;
        }
    }
}

void Skeleton::Print() const {
    for (const auto& [name, joint] : joints) {
        std::cout << "joint: " << name << std::endl;
        std::cout << "parent: " << joint->parentName << std::endl;
        std::cout << "children: ";
        for (const std::shared_ptr<Joint>& child : joint->children)
            std::cout << child->name << " ";
        std::cout << std::endl;
        std::cout << "position: " << joint->globalPose.GetTranslation() << std::endl;
        std::cout << std::endl;
    }
}

void Skeleton::SortJoints() {
    sortedJoints.clear();
    CollectDepthFirst(root);
    std::cout << "the sorted joints in depth first order: " << std::endl;
    for (const std::shared_ptr<Joint>& joint : sortedJoints)
        std::cout << joint->name << std::endl;
}

void Skeleton::CollectDepthFirst(const std::shared_ptr<Joint>& joint) {
    sortedJoints.push_back(joint);
    for (const std::shared_ptr<Joint>& child : joint->children)
        CollectDepthFirst(child);
}

void Skeleton::CreateBones() {
    bones.clear();
    for (const std::shared_ptr<Joint>& joint : sortedJoints) {
        if (joint->name == "root")
            continue;
        const std::shared_ptr<Joint>& parent = ParentOf(*joint);
        // The root only places the body; no bone is drawn from it.
        if (parent->name == "root")
            continue;
        bones.push_back(std::make_shared<Bone>(parent->name + "->" + joint->name, parent, joint));
    }
}
