/*
 * Copies each joint's global and local pose into the two maps, keyed by joint name.
 */
#include "body/skeleton_poses.h"

void CollectJointPoses(const Skeleton& skeleton, SkeletonPoses& poses) {
    for (const auto& [name, joint] : skeleton.joints) {
        poses.globalPoses[name] = joint->GetGlobalPose();
        poses.localPoses[name] = joint->GetLocalPose();
    }
}
