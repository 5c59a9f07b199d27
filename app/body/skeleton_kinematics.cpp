// Moving a built skeleton: global rotations in, forward kinematics out.

#include "body/skeleton.h"

void Skeleton::ForwardKinematics(const std::shared_ptr<Joint>& joint) {
    for (const std::shared_ptr<Joint>& child : joint->children) {
        child->globalPose = joint->globalPose * child->localPose;
        ForwardKinematics(child);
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
