#include "tracking/calibration.h"

#include <gtest/gtest.h>

#include "tracking/clock.h"
#include "support/console_capture.h"
#include "support/human_body.h"

namespace {

const double kPi = 3.141592653589793;

class CalibrationTest : public testing::Test {
protected:
    void SetUp() override {
        SetTestClock(50.0);
        body = MakeHumanBody(BuildDefaultHumanModel());
        console.Clear();  // the skeleton reader's lines
    }
    void TearDown() override { UseSteadyClock(); }

    HumanBody body;
    Calibration calibration;
    ConsoleCapture console;
};

// The whole session on the core alone: nothing before both poses, then the
// T-pose's snapshot and heading, the S-pose's snapshot and the solved
// offset. The head faces world -y, so the heading's columns are (0, -1, 0),
// (1, 0, 0), (0, 0, 1). The waist turns 90 degrees about its own x axis
// between the poses, upright at the T-pose: its offset rotation's rows are
// d = x cross z = (0, -1, 0), e = (1, 0, 0), u = (0, 0, 1).
TEST_F(CalibrationTest, TPoseThenSPoseThenCalibrate) {
    EXPECT_FALSE(calibration.Calibrate(body.trackers));
    EXPECT_FALSE(calibration.IsCalibrated());
    EXPECT_EQ(console.Out(), "");

    const Eigen::Matrix3d head = Eigen::AngleAxisd(-kPi / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    body.trackers.at(0)->PushDevicePose(HeadsetFor(head, Eigen::Vector3d(0, 0, 1.6)));
    Tracker& waist = *body.trackers.at(3);
    waist.PushOrientation({NowSeconds(), Eigen::Quaterniond::Identity()});
    calibration.SetTPose(body.trackers);
    EXPECT_TRUE(calibration.IsTPoseSet());
    EXPECT_FALSE(calibration.IsSPoseSet());
    EXPECT_EQ(calibration.GetTPoseOrientations().size(), 1u);
    EXPECT_EQ(calibration.GetTPoseOrientations().count(3), 1u);
    Eigen::Matrix3d heading;
    heading << 0, 1, 0,
               -1, 0, 0,
               0, 0, 1;
    EXPECT_TRUE(calibration.GetBodyHeading().isApprox(heading, 1e-9)) << calibration.GetBodyHeading();
    EXPECT_EQ(console.Out().find("Set T-Pose!\nWaist, yaw=0\nR_W_body:\n"), 0u) << console.Out();
    EXPECT_FALSE(calibration.Calibrate(body.trackers));

    waist.PushOrientation({NowSeconds(), Eigen::Quaterniond(Eigen::AngleAxisd(kPi / 2, Eigen::Vector3d::UnitX()))});
    console.Clear();
    calibration.SetSPose(body.trackers);
    EXPECT_EQ(console.Out().find("Set S-Pose!\nWaist, yaw="), 0u) << console.Out();
    EXPECT_TRUE(calibration.IsSPoseSet());
    EXPECT_TRUE(calibration.Calibrate(body.trackers));
    EXPECT_TRUE(calibration.IsCalibrated());
    Eigen::Matrix3d mounting;
    mounting << 0, -1, 0,
                1, 0, 0,
                0, 0, 1;
    EXPECT_TRUE(waist.GetOffset().GetRotation().isApprox(mounting, 1e-9)) << waist.GetOffset().GetRotation();
    EXPECT_EQ(console.Err(), "");
}

// A state taken over from elsewhere: calibrated against the given T-pose,
// the heading untouched, no pose counted as taken.
TEST_F(CalibrationTest, AdoptCountsAsCalibrated) {
    const Eigen::Quaterniond turned(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()));
    calibration.Adopt({{6, turned}});
    EXPECT_TRUE(calibration.IsCalibrated());
    EXPECT_FALSE(calibration.IsTPoseSet());
    EXPECT_FALSE(calibration.IsSPoseSet());
    ASSERT_EQ(calibration.GetTPoseOrientations().size(), 1u);
    EXPECT_TRUE(calibration.GetTPoseOrientations().at(6).isApprox(turned));
    EXPECT_TRUE(calibration.GetBodyHeading().isIdentity(0.0));
    EXPECT_EQ(console.Out(), "");
}

}  // namespace
