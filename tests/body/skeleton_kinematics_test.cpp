#include "body/skeleton.h"
#include "body/skeleton_poses.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace {

Eigen::Matrix3d Rz(double a) { return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }
Eigen::Matrix3d Ry(double a) { return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()).toRotationMatrix(); }

// root (0,0,0) -> hips (0,0,1) -> spine (0,0,1.5) -> arm (1,0,1.5) -> hand (2,0,1.5)
class SkeletonKinematics : public testing::Test {
protected:
    void SetUp() override {
        const json document = R"({
            "joints": ["root", "hips", "spine", "arm", "hand"],
            "hierarchy": [{"name": "root", "children": ["hips"]}, {"name": "hips", "children": ["spine"]},
                          {"name": "spine", "children": ["arm"]}, {"name": "arm", "children": ["hand"]}],
            "rest_pose": {"root": [0, 0, 0], "hips": [0, 0, 1], "spine": [0, 0, 1.5],
                          "arm": [1, 0, 1.5], "hand": [2, 0, 1.5]}})"_json;
        testing::internal::CaptureStdout();
        skeleton = std::make_unique<Skeleton>(document);
        testing::internal::GetCapturedStdout();
    }

    Eigen::Vector3d Position(const char* name) const { return skeleton->joints.at(name)->GetGlobalPose().GetTranslation(); }
    Eigen::Matrix3d Rotation(const char* name) const { return skeleton->joints.at(name)->GetGlobalPose().GetRotation(); }
    Eigen::Matrix3d LocalRotation(const char* name) const { return skeleton->joints.at(name)->GetLocalPose().GetRotation(); }

    void ExpectPosition(const char* name, const Eigen::Vector3d& expected) const {
        EXPECT_NEAR((Position(name) - expected).norm(), 0.0, 1e-12) << name << ": " << Position(name).transpose();
    }

    std::unique_ptr<Skeleton> skeleton;
};

TEST_F(SkeletonKinematics, EmptyMapAndUnknownNamesChangeNothing) {
    SkeletonPoses before;
    CollectJointPoses(*skeleton, before);
    skeleton->SetRotations({});
    skeleton->SetRotations({{"tail", Rz(1.0)}});
    for (const auto& [name, joint] : skeleton->joints) {
        EXPECT_TRUE(joint->GetGlobalPose().GetTransform().isApprox(before.globalPoses.at(name).GetTransform(), 1e-15)) << name;
        EXPECT_TRUE(joint->GetLocalPose().GetTransform().isApprox(before.localPoses.at(name).GetTransform(), 1e-15)) << name;
    }
}

TEST_F(SkeletonKinematics, TurningTheRootTurnsTheWholeBody) {
    skeleton->SetRotations({{"root", Rz(M_PI / 2)}});
    // (x, y, z) -> (-y, x, z) about the root at the origin
    ExpectPosition("hips", {0, 0, 1});
    ExpectPosition("arm", {0, 1, 1.5});
    ExpectPosition("hand", {0, 2, 1.5});
    EXPECT_TRUE(Rotation("hand").isApprox(Rz(M_PI / 2), 1e-12));
    EXPECT_TRUE(LocalRotation("hand").isIdentity(1e-12));
    EXPECT_TRUE(LocalRotation("hips").isIdentity(1e-12));

    // A later call that does not name the root keeps the root's turn. The
    // arm, at (0, 1, 1.5), is given a half turn about z in the skeleton
    // frame, so the hand now lies along -x from it.
    skeleton->SetRotations({{"arm", Rz(M_PI)}});
    EXPECT_TRUE(Rotation("root").isApprox(Rz(M_PI / 2), 1e-12));
    EXPECT_TRUE(Rotation("spine").isApprox(Rz(M_PI / 2), 1e-12));
    ExpectPosition("arm", {0, 1, 1.5});
    ExpectPosition("hand", {-1, 1, 1.5});
}

TEST_F(SkeletonKinematics, NamedJointTurnsItsSubtreeAndKeepsItsLocalRotationLater) {
    skeleton->SetRotations({{"arm", Rz(M_PI / 2)}});
    ExpectPosition("spine", {0, 0, 1.5});
    ExpectPosition("arm", {1, 0, 1.5});
    ExpectPosition("hand", {1, 1, 1.5});
    EXPECT_TRUE(Rotation("spine").isIdentity(1e-12));
    EXPECT_TRUE(LocalRotation("arm").isApprox(Rz(M_PI / 2), 1e-12));
    EXPECT_TRUE(LocalRotation("hand").isIdentity(1e-12));

    // Now only the spine is named: the arm keeps its local quarter turn about z.
    // Ry(90) maps (1, 0, 0) to (0, 0, -1) and leaves (0, 1, 0) alone.
    skeleton->SetRotations({{"spine", Ry(M_PI / 2)}});
    ExpectPosition("arm", {0, 0, 0.5});
    ExpectPosition("hand", {0, 1, 0.5});
    EXPECT_TRUE(Rotation("arm").isApprox(Ry(M_PI / 2) * Rz(M_PI / 2), 1e-12));
    EXPECT_TRUE(LocalRotation("arm").isApprox(Rz(M_PI / 2), 1e-12));
    // local translations stay the rest offsets
    EXPECT_NEAR((skeleton->joints.at("hand")->GetLocalPose().GetTranslation() - Eigen::Vector3d(1, 0, 0)).norm(), 0.0, 1e-12);
}

TEST_F(SkeletonKinematics, MovingTheRootMovesEveryJoint) {
    skeleton->SetRootPosition(Eigen::Vector3d(1, 2, 3));
    ExpectPosition("root", {1, 2, 3});
    ExpectPosition("hips", {1, 2, 4});
    ExpectPosition("hand", {3, 2, 4.5});
    for (const auto& [name, joint] : skeleton->joints)
        EXPECT_TRUE(joint->GetGlobalPose().GetRotation().isIdentity(1e-15)) << name;

    // a turn after the move pivots about the root's new position
    skeleton->SetRotations({{"root", Rz(M_PI)}});
    ExpectPosition("hand", {-1, 2, 4.5});

    // and a move after the turn keeps the turn: the hand's rest offset
    // (2, 0, 1.5) stays turned half about z
    skeleton->SetRootPosition(Eigen::Vector3d(0, 0, 0));
    EXPECT_TRUE(Rotation("root").isApprox(Rz(M_PI), 1e-12));
    ExpectPosition("hand", {-2, 0, 1.5});
}

TEST_F(SkeletonKinematics, ForwardKinematicsOfALeafChangesNothing) {
    skeleton->joints.at("hand")->localPose.SetTranslation(Eigen::Vector3d(9, 9, 9));
    skeleton->ForwardKinematics(skeleton->joints.at("hand"));
    ExpectPosition("hand", {2, 0, 1.5});
}

TEST_F(SkeletonKinematics, CollectJointPosesOverwritesJointsAndKeepsOtherEntries) {
    SkeletonPoses poses;
    Pose stranger(Rz(0.3), Eigen::Vector3d(7, 7, 7));
    poses.globalPoses["stranger"] = stranger;
    CollectJointPoses(*skeleton, poses);
    EXPECT_EQ(poses.globalPoses.size(), 6u);
    EXPECT_EQ(poses.localPoses.size(), 5u);
    EXPECT_EQ(poses.globalPoses.at("stranger").GetTransform(), stranger.GetTransform());
    EXPECT_EQ(poses.localPoses.at("hand").GetTranslation(), Eigen::Vector3d(1, 0, 0));

    skeleton->SetRootPosition(Eigen::Vector3d(0, 0, 1));
    CollectJointPoses(*skeleton, poses);
    EXPECT_EQ(poses.globalPoses.size(), 6u);
    EXPECT_NEAR((poses.globalPoses.at("hand").GetTranslation() - Eigen::Vector3d(2, 0, 2.5)).norm(), 0.0, 1e-12);
}

}  // namespace
