/*
 * Tests deriving the body's heading from a headset pose. BodyHeadingFromHeadset gives a rotation
 * about the vertical that keeps only the horizontal direction of the head's x axis, or nothing
 * when that axis is vertical. UpdateBodyHeading applies that rotation to a caller's R_W_body from
 * a Tracker's latest pose, and every failing path is checked to leave R_W_body at its earlier
 * value.
 */
#include "tracking/body_heading.h"

#include <sstream>

#include <gtest/gtest.h>

#include "tracking/clock.h"
#include "console_capture.h"
#include "human_body.h"

namespace {

const double kPi = 3.141592653589793;

Eigen::Matrix3d Turn(double degrees, const Eigen::Vector3d& axis) {
    // Takes the angle in degrees about the normalized axis, so Turn(-90, Z) takes X to -Y and Y to
    // X.
    return Eigen::AngleAxisd(degrees * kPi / 180.0, axis.normalized()).toRotationMatrix();
}

const Eigen::Vector3d X = Eigen::Vector3d::UnitX();
const Eigen::Vector3d Y = Eigen::Vector3d::UnitY();
const Eigen::Vector3d Z = Eigen::Vector3d::UnitZ();

TEST(BodyHeadingFromHeadset, TurnsAboutVerticalToTheHeadsHeading) {
    struct Case {
        const char* what;
        Eigen::Matrix3d head;
        Eigen::Matrix3d expected;
    };
    // Pitch about the head's y and roll about its x tilt or spin x without changing its horizontal
    // direction. For example, Turn(-90, Z) * Turn(30, Y) takes X to (0, -cos 30, -sin 30), which
    // still heads along -Y.
    const Case cases[] = {
        {"facing +x", Eigen::Matrix3d::Identity(), Eigen::Matrix3d::Identity()},
        {"head x along -y", Turn(-90, Z), Columns(-Y, X, Z)},
        {"pitched down 30", Turn(-90, Z) * Turn(30, Y), Columns(-Y, X, Z)},
        {"pitched up 80 and rolled", Turn(-90, Z) * Turn(-80, Y) * Turn(25, X), Columns(-Y, X, Z)},
        {"facing back-left", Turn(135, Z) * Turn(10, Y), Columns(Eigen::Vector3d(-1, 1, 0).normalized(), Eigen::Vector3d(-1, -1, 0).normalized(), Z)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Eigen::Matrix3d> heading = BodyHeadingFromHeadset(HeadsetFor(c.head, Eigen::Vector3d(0.3, -1, 1.6)), HeadToHmdOffset());
        ASSERT_TRUE(heading.has_value());
        EXPECT_TRUE(heading->isApprox(c.expected, 1e-12)) << *heading;
    }
}

TEST(BodyHeadingFromHeadset, HeadStraightUpOrDownHasNoHeading) {
    // Turn(-90, Y) points the head's x straight up and Turn(90, Y) points it straight down; a turn
    // about Z applied before that leaves it vertical.
    EXPECT_FALSE(BodyHeadingFromHeadset(HeadsetFor(Turn(-90, Y), Eigen::Vector3d(0, 0, 1.6)), HeadToHmdOffset()));
    EXPECT_FALSE(BodyHeadingFromHeadset(HeadsetFor(Turn(40, Z) * Turn(90, Y), Eigen::Vector3d(0, 0, 1.6)), HeadToHmdOffset()));
}

class UpdateBodyHeadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock at 50 s lets a test age a pose by advancing it; TearDown returns to the
        // steady clock for the tests that follow.
        SetTestClock(50.0);
        headset.SetOffset(HeadToHmdOffset());
    }
    void TearDown() override { UseSteadyClock(); }

    Tracker headset{"HMD"};
    // A 20-degree yaw that every failing path must leave untouched.
    const Eigen::Matrix3d earlier = Turn(20, Z);
};

TEST_F(UpdateBodyHeadingTest, TakesAndPrintsHeading) {
    headset.PushDevicePose(HeadsetFor(Turn(-90, Z) * Turn(15, Y), Eigen::Vector3d(0, 0, 1.6)));
    Eigen::Matrix3d R_W_body = earlier;
    ConsoleCapture console;
    EXPECT_TRUE(UpdateBodyHeading(headset, R_W_body));
    EXPECT_TRUE(R_W_body.isApprox(Columns(-Y, X, Z), 1e-12));
    std::ostringstream matrix;
    matrix << R_W_body;
    // The printed block is the label, Eigen's own matrix text, then a newline.
    EXPECT_EQ(console.Out(), "R_W_body:\n" + matrix.str() + "\n");
    EXPECT_EQ(console.Err(), "");
}

TEST_F(UpdateBodyHeadingTest, NoHeadsetKeepsHeading) {
    Eigen::Matrix3d R_W_body = earlier;
    {
        ConsoleCapture console;
        EXPECT_FALSE(UpdateBodyHeading(headset, R_W_body));
        EXPECT_EQ(console.Err(), "failed to get hmd pose!\n");
        EXPECT_EQ(console.Out(), "");
    }
    // A pose more than a second old no longer counts as tracked.
    headset.PushDevicePose(HeadsetFor(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0, 0, 1.6)));
    // At 51.5 s the pose pushed at 50 s is 1.5 s old.
    AdvanceTestClock(1.5);
    {
        ConsoleCapture console;
        EXPECT_FALSE(UpdateBodyHeading(headset, R_W_body));
        EXPECT_EQ(console.Err(), "failed to get hmd pose!\n");
    }
    EXPECT_EQ(R_W_body, earlier);
}

TEST_F(UpdateBodyHeadingTest, HeadStraightUpKeepsHeading) {
    headset.PushDevicePose(HeadsetFor(Turn(-90, Y), Eigen::Vector3d(0, 0, 1.6)));
    Eigen::Matrix3d R_W_body = earlier;
    ConsoleCapture console;
    EXPECT_FALSE(UpdateBodyHeading(headset, R_W_body));
    EXPECT_EQ(R_W_body, earlier);
    EXPECT_EQ(console.Err(), "hmd looks straight up or down, no heading; keeping R_W_body!\n");
    EXPECT_EQ(console.Out(), "");
}

}  // namespace
