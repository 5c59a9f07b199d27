// Moving a built skeleton: global rotations in, forward kinematics out.

#include "body/skeleton.h"

#include <vector>

void Skeleton::ForwardKinematics(const std::shared_ptr<Joint>& joint) {
    // Depth-first with a stack of our own, so a deep chain cannot run the
    // call stack out; each joint is final before its children are computed.
    std::vector<Joint*>& pending = kinematicsPending;
    pending.clear();
    pending.push_back(joint.get());
    while (!pending.empty()) {
        Joint* parent = pending.back();
        pending.pop_back();
        for (auto child = parent->children.rbegin(); child != parent->children.rend(); ++child) {
            (*child)->globalPose = parent->globalPose * (*child)->localPose;
            pending.push_back(child->get());
        }
    }
}

void Skeleton::UpdateGlobalPoses() { ForwardKinematics(joints.at("root")); }

void Skeleton::SetRootPosition(const Eigen::Vector3d& position) {
    root->globalPose.SetTranslation(position);
    ForwardKinematics(root);
}

void Skeleton::SetRotations(const JointRotationMap& rotations) {
    // Parents come before their children here, so a joint without a given
    // rotation follows its parent's new rotation and keeps its local one.
    for (const std::shared_ptr<Joint>& joint : sortedJoints) {
        auto it = rotations.find(joint->name);
        if (it != rotations.end()) {
            joint->globalPose.SetRotation(it->second);
        } else if (joint->name != "root") {
            const std::shared_ptr<Joint>& parent = ParentOf(*joint);
            joint->globalPose.SetRotation(parent->globalPose.GetRotation() * joint->localPose.GetRotation());
        }
    }
    UpdateLocalPoses(true);
    UpdateGlobalPoses();
}
