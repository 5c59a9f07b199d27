#include "tracking/joint_solve.h"

#include <random>

#include <gtest/gtest.h>

#include "tracking/clock.h"
#include "console_capture.h"
#include "human_body.h"

namespace {

const double kPi = 3.141592653589793;

Eigen::Matrix3d Turn(double degrees, const Eigen::Vector3d& axis) {
    return Eigen::AngleAxisd(degrees * kPi / 180.0, axis.normalized()).toRotationMatrix();
}

class JointSolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestClock(200.0);
        ConsoleCapture quiet;  // the skeleton prints its summary
        model = BuildDefaultHumanModel();
        body = MakeHumanBody(model);
    }
    void TearDown() override { UseSteadyClock(); }

    void Send(int slotId, const Eigen::Quaterniond& q) {
        OrientationSample sample;
        sample.time = NowSeconds();
        sample.orientation = q;
        body.trackers.at(slotId)->PushOrientation(sample);
    }

    nlohmann::json model;
    HumanBody body;
};

// Right after calibration, still in the T-pose: every driven joint takes
// R_W_body, whatever its (orthonormal) offset, and the neck sits at the head.
TEST_F(JointSolveTest, HoldingTheTPoseGivesTheBodyHeading) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    const Eigen::Matrix3d R_W_body = Turn(35, Eigen::Vector3d::UnitZ());
    OrientationSnapshot tPose;
    for (int slotId : {3, 4, 5, 6, 7, 10}) {
        Pose offset = body.trackers.at(slotId)->GetOffset();
        offset.SetRotation(Turn(angle(random), Eigen::Vector3d(angle(random), angle(random), angle(random))));
        body.trackers.at(slotId)->SetOffset(offset);
        const Eigen::Quaterniond q(Turn(angle(random), Eigen::Vector3d(1, angle(random), 2)));
        tPose[slotId] = q;
        Send(slotId, q);
    }
    const Eigen::Matrix3d head = Turn(35, Eigen::Vector3d::UnitZ()) * Turn(20, Eigen::Vector3d::UnitY());
    const Eigen::Vector3d headPosition(0.4, -0.2, 1.5);
    body.trackers.at(0)->PushDevicePose(HeadsetFor(head, headPosition));

    const JointRotationMap rotations = SolveJointRotations(body.trackers, tPose, R_W_body);
    ASSERT_EQ(rotations.size(), 6u);
    for (const char* joint : {"hips", "left_hip", "right_hip", "left_knee", "right_knee", "chest"})
        EXPECT_TRUE(rotations.at(joint).isApprox(R_W_body, 1e-12)) << joint;

    const std::optional<DevicePoseSample> headset = ReadHeadsetSample(*body.trackers.at(0));
    ASSERT_TRUE(headset);
    DriveSkeleton(*body.skeleton, *body.trackers.at(0), headset, rotations);
    const Pose neck = body.skeleton->joints.at("neck")->GetGlobalPose();
    EXPECT_TRUE(neck.GetTranslation().isApprox(headPosition, 1e-12)) << neck.GetTranslation();
    EXPECT_TRUE(neck.GetRotation().isApprox(head, 1e-12));
    // The root moved by the same vector as the neck; the untracked upper
    // chest follows the chest, so the neck sits its rest offset away turned
    // by R_W_body.
    const Eigen::Vector3d upperChest = body.skeleton->joints.at("upper_chest")->GetGlobalPose().GetTranslation();
    EXPECT_TRUE((headPosition - upperChest).isApprox(R_W_body * (RestPosition(model, "neck") - RestPosition(model, "upper_chest")), 1e-12));
}

TEST_F(JointSolveTest, TrackersThatCannotTakePartAreReported) {
    const Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    Send(0, q);   // the headset slot never takes part
    Send(3, q);
    Send(6, q);   // active, no snapshot
    Send(10, q);  // active, no snapshot
    body.trackers.at(3)->SetBindingJoint(nullptr);
    OrientationSnapshot tPose = {{0, q}, {3, q}, {4, q}};  // 4 has a snapshot but never sent

    ConsoleCapture console;
    const JointRotationMap rotations = SolveJointRotations(body.trackers, tPose, Eigen::Matrix3d::Identity());
    EXPECT_TRUE(rotations.empty());
    EXPECT_EQ(console.Err(), "Waist, no binding joint!\nLeftAnkle, no t-pose quat!\nChest, no t-pose quat!\n");
    EXPECT_EQ(console.Out(), "");

    // A tracker silent for more than a second drops out without a word.
    AdvanceTestClock(1.5);
    console.Clear();
    EXPECT_TRUE(SolveJointRotations(body.trackers, tPose, Eigen::Matrix3d::Identity()).empty());
    EXPECT_EQ(console.Err(), "");
}

TEST_F(JointSolveTest, NeckAndRootFollowOnlyATrackedHeadset) {
    JointRotationMap rotations = {{"hips", Turn(30, Eigen::Vector3d::UnitY())}};
    const Eigen::Vector3d root = body.skeleton->root->GetGlobalPose().GetTranslation();
    DriveSkeleton(*body.skeleton, *body.trackers.at(0), std::nullopt, rotations);
    EXPECT_EQ(body.skeleton->root->GetGlobalPose().GetTranslation(), root);
    EXPECT_TRUE(body.skeleton->joints.at("neck")->GetGlobalPose().GetRotation().isApprox(rotations.at("hips"), 1e-12));

    // Without a joint for the headset nothing is moved for it either.
    const std::optional<DevicePoseSample> headset = HeadsetFor(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 1, 1));
    body.trackers.at(0)->SetBindingJoint(nullptr);
    DriveSkeleton(*body.skeleton, *body.trackers.at(0), headset, {});
    EXPECT_EQ(body.skeleton->root->GetGlobalPose().GetTranslation(), root);

    // The headset as the frame's only entry: the neck takes the head's
    // rotation and the root moves by what brings the neck to the head. The
    // hips keep their 30-degree turn, so the neck sits that turn of its rest
    // offset from the hips above the root.
    body.trackers.at(0)->SetBindingJoint(body.skeleton->joints.at("neck"));
    const Eigen::Matrix3d head = Turn(50, Eigen::Vector3d::UnitZ());
    const Eigen::Vector3d headPosition(1, 1, 1);
    DriveSkeleton(*body.skeleton, *body.trackers.at(0), HeadsetFor(head, headPosition), {});
    const Pose neck = body.skeleton->joints.at("neck")->GetGlobalPose();
    EXPECT_TRUE(neck.GetRotation().isApprox(head, 1e-12));
    EXPECT_TRUE(neck.GetTranslation().isApprox(headPosition, 1e-12)) << neck.GetTranslation();
    const Eigen::Vector3d hipsToNeck = rotations.at("hips") * (RestPosition(model, "neck") - RestPosition(model, "hips"));
    const Eigen::Vector3d rootToHips = RestPosition(model, "hips") - RestPosition(model, "root");
    EXPECT_TRUE(body.skeleton->root->GetGlobalPose().GetTranslation().isApprox(headPosition - hipsToNeck - rootToHips, 1e-12));
}

TEST_F(JointSolveTest, HeadsetWinsOverABodyTrackerOnTheNeck) {
    body.trackers.at(10)->SetBindingJoint(body.skeleton->joints.at("neck"));
    Send(10, Eigen::Quaterniond(Turn(40, Eigen::Vector3d::UnitX())));
    const OrientationSnapshot tPose = {{10, Eigen::Quaterniond::Identity()}};
    const JointRotationMap rotations = SolveJointRotations(body.trackers, tPose, Eigen::Matrix3d::Identity());
    ASSERT_EQ(rotations.count("neck"), 1u);

    const Eigen::Matrix3d head = Turn(-60, Eigen::Vector3d::UnitZ());
    DriveSkeleton(*body.skeleton, *body.trackers.at(0), HeadsetFor(head, Eigen::Vector3d(0, 0, 1.5)), rotations);
    EXPECT_TRUE(body.skeleton->joints.at("neck")->GetGlobalPose().GetRotation().isApprox(head, 1e-12));
}

}  // namespace
