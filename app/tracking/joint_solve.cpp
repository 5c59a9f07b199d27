/*
 * Turns tracker orientations into joint rotations and poses the skeleton with them.
 * SolveJointRotations maps each active body tracker's change since the T-pose, seen through its
 * offset rotation and the body heading, onto its bound joint. DriveSkeleton adds the head joint's
 * absolute rotation from the headset, applies all rotations, then shifts the root so the head
 * joint lands on the headset's head position. Trackers without a T-pose entry, a sample or a joint
 * are left out, so their joints keep whatever SetRotations does with absent entries.
 */
#include "tracking/joint_solve.h"

#include <iostream>

#include "console/console_text.h"
#include "tracking/relative_rotation.h"
#include "tracking/tracker_slots.h"

std::optional<DevicePoseSample> ReadHeadsetSample(Tracker& headsetTracker) {
    DevicePoseSample sample;
    if (!headsetTracker.IsActive() || !headsetTracker.GetLatestDevicePose(sample))
        return std::nullopt;
    return sample;
}

JointRotationMap SolveJointRotations(const TrackerMap& trackers, const OrientationSnapshot& tPose, const Eigen::Matrix3d& R_W_body) {
    JointRotationMap rotations;
    for (const auto& [slotId, tracker] : trackers) {
        // Activity is asked of every tracker, so each one's timeout is noticed
        // on this frame whether it takes part or not.
        const bool active = tracker->IsActive();
        // The headset is left to DriveSkeleton, which sets its joint absolutely rather than
        // relative to the T-pose.
        if (!active || slotId == HeadsetSlotId())
            continue;

        const auto snapshot = tPose.find(slotId);
        if (snapshot == tPose.end()) {
            WriteWhole(std::cerr, tracker->name, ", no t-pose quat!\n");
            continue;
        }
        OrientationSample sample;
        if (!tracker->GetLatestOrientation(sample))
            continue;
        const Eigen::Matrix3d R_delta = RelativeRotation(snapshot->second, sample.orientation).toRotationMatrix();

        const std::shared_ptr<Joint> joint = tracker->GetBindingJoint();
        if (!joint) {
            WriteWhole(std::cerr, tracker->name, ", no binding joint!\n");
            continue;
        }
        const Eigen::Matrix3d B = tracker->GetOffset().GetRotation();
        // B · R_delta · Bᵀ is the same turn expressed in the axes B maps to; R_W_body then sets it
        // in the world heading. When two trackers share a joint, the one later in map order wins.
        rotations[joint->GetName()] = R_W_body * B * R_delta * B.transpose();
    }
    return rotations;
}

// rotations is taken by value, so the head entry is added without touching the caller's map.
void DriveSkeleton(Skeleton& skeleton, const Tracker& headsetTracker, const std::optional<DevicePoseSample>& headset, JointRotationMap rotations) {
    const std::shared_ptr<Joint> headJoint = headsetTracker.GetBindingJoint();
    const bool moveHead = headset.has_value() && headJoint != nullptr;

    Pose headPose;
    if (moveHead) {
        const Pose T_world_hmd(headset->rotation, headset->position);
        const Pose T_head_hmd = headsetTracker.GetOffset();
        headPose = T_world_hmd * T_head_hmd.Inverse();
        // Overwrites any body tracker's entry for the same joint.
        rotations[headJoint->GetName()] = headPose.GetRotation();
    }

    skeleton.SetRotations(rotations);

    // The positions are read only after SetRotations, so the shift uses the skeleton as this
    // frame's rotations left it. For example, root (0, 0, 1), neck (0, 0, 1.6) and head (0.1, 0,
    // 1.7) move the root to (0.1, 0, 1.1).
    if (moveHead) {
        const Eigen::Vector3d p_neck = headJoint->GetGlobalPose().GetTranslation();
        const Eigen::Vector3d p_root = skeleton.root->GetGlobalPose().GetTranslation();
        const Eigen::Vector3d p_head = headPose.GetTranslation();
        skeleton.SetRootPosition(p_root + (p_head - p_neck));
    }
}

void SolveAndDriveSkeleton(Skeleton& skeleton, const TrackerMap& trackers, const OrientationSnapshot& tPose, const Eigen::Matrix3d& R_W_body, const std::optional<DevicePoseSample>& headset) {
    JointRotationMap rotations = SolveJointRotations(trackers, tPose, R_W_body);
    // at() throws when the map has no headset slot.
    DriveSkeleton(skeleton, *trackers.at(HeadsetSlotId()), headset, std::move(rotations));
}
