#include "tracking/tracker_calibration.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "tracking/clock.h"
#include "console_capture.h"
#include "tracking/relative_rotation.h"
#include "tracking_test_helpers.h"

namespace {

const double kPi = 3.141592653589793;

Eigen::Quaterniond Turn(double degrees, const Eigen::Vector3d& axis) {
    return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * kPi / 180.0, axis.normalized()));
}

const Eigen::Vector3d X = Eigen::Vector3d::UnitX();
const Eigen::Vector3d Y = Eigen::Vector3d::UnitY();
const Eigen::Vector3d Z = Eigen::Vector3d::UnitZ();

struct OffsetCase {
    const char* what;
    int slotId;
    Eigen::Quaterniond tPose;
    Eigen::Quaterniond sPose;
    Eigen::Matrix3d expectedRows;
    double expectedDegrees;
};

// Expected rows worked by hand: c = turn axis (negated on the leg slots),
// u = world up seen by the tracker at the T-pose, d = c x u, e = u x d.
TEST(SolveOffsetRotation, HandWorkedCases) {
    const OffsetCase cases[] = {
        {"90 deg about x, z up", 3, Eigen::Quaterniond::Identity(), Turn(90, X), Rows(-Y, X, Z), 90},
        {"leg slot 4 negates the axis", 4, Eigen::Quaterniond::Identity(), Turn(90, X), Rows(Y, -X, Z), 90},
        {"leg slot 5 negates the axis", 5, Eigen::Quaterniond::Identity(), Turn(90, X), Rows(Y, -X, Z), 90},
        {"ankle slot 6 keeps the axis", 6, Eigen::Quaterniond::Identity(), Turn(90, X), Rows(-Y, X, Z), 90},
        // Tracker worn with its y axis up: u = +y; a turn about its own x
        // gives d = x cross y = z and e = y cross z = x.
        {"y axis up at the t-pose", 10, Turn(90, X), Turn(90, X) * Turn(40, X), Rows(Z, X, Y), 40},
        // Axis tilted off the horizontal: only its part across u counts.
        {"tilted axis, z up", 3, Eigen::Quaterniond::Identity(), Turn(60, Eigen::Vector3d(0, 1, 1)), Rows(X, Y, Z), 60},
        // Frames 20 degrees apart in yaw: the reference yaw drops out of u.
        {"yawed reference", 7, Turn(20, Z), Turn(20, Z) * Turn(30, Y), Rows(X, Y, Z), 30},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (double sign : {1.0, -1.0}) {
            // q and -q are the same orientation; either may arrive.
            Eigen::Quaterniond sPose = c.sPose;
            sPose.coeffs() *= sign;
            const OffsetRotationSolution solution = SolveOffsetRotation(c.slotId, c.tPose, sPose);
            ASSERT_EQ(solution.status, OffsetRotationStatus::Solved);
            EXPECT_NEAR(solution.theta * 180.0 / kPi, c.expectedDegrees, 1e-9);
            EXPECT_TRUE(solution.rotation.isApprox(c.expectedRows, 1e-12)) << solution.rotation;
        }
    }
}

TEST(SolveOffsetRotation, DegenerateRotationsAreRefused) {
    const Eigen::Quaterniond identity = Eigen::Quaterniond::Identity();
    const Eigen::Quaterniond nan(std::nan(""), 0, 0, 0);
    EXPECT_EQ(SolveOffsetRotation(3, identity, identity).status, OffsetRotationStatus::NoAxis);
    EXPECT_EQ(SolveOffsetRotation(3, Turn(33, Y), Turn(33, Y)).status, OffsetRotationStatus::NoAxis);
    EXPECT_EQ(SolveOffsetRotation(3, identity, Turn(90, Z)).status, OffsetRotationStatus::AxisAlongUp);
    // Lying on its side the tracker's up is its y; a turn about y is vertical.
    EXPECT_EQ(SolveOffsetRotation(4, Turn(90, X), Turn(90, X) * Turn(45, Y)).status, OffsetRotationStatus::AxisAlongUp);
    EXPECT_EQ(SolveOffsetRotation(3, Eigen::Quaterniond(0, 0, 0, 0), Turn(90, X)).status, OffsetRotationStatus::NotFinite);
    EXPECT_EQ(SolveOffsetRotation(3, identity, nan).status, OffsetRotationStatus::NotFinite);
    EXPECT_EQ(SolveOffsetRotation(3, nan, identity).status, OffsetRotationStatus::NotFinite);
}

TEST(RelativeRotation, InverseOfZeroIsZero) {
    const Eigen::Quaterniond zero = RelativeRotation(Eigen::Quaterniond(0, 0, 0, 0), Turn(90, X));
    EXPECT_EQ(zero.coeffs(), Eigen::Vector4d::Zero());
    // A non-unit snapshot still yields the turn between the two orientations.
    Eigen::Quaterniond scaled = Turn(30, Z);
    scaled.coeffs() *= 2.0;
    Eigen::Quaterniond later = Turn(30, Z) * Turn(50, X);
    later.coeffs() *= 2.0;
    EXPECT_TRUE(RelativeRotation(scaled, later).isApprox(Turn(50, X), 1e-12));
}

class CalibrateTrackerOffsetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestClock(100.0);
        for (int id = 0; id <= 5; ++id)
            trackers[id] = std::make_shared<Tracker>(kNames[id]);
        // A previous calibration's offset, so a kept offset can be told from
        // a reset one; its translation must survive any rewrite.
        previous = Pose(Turn(25, Eigen::Vector3d(1, 2, 3)).toRotationMatrix(), Eigen::Vector3d(0.06, 0, 0.1));
        for (int id = 1; id <= 5; ++id)
            trackers[id]->SetOffset(previous);
    }
    void TearDown() override { UseSteadyClock(); }

    static std::string MatrixText(const Eigen::Matrix4d& m) {
        std::ostringstream text;
        text << m;
        return text.str();
    }

    const char* kNames[6] = {"HMD", "LeftHand", "RightHand", "Waist", "LeftLeg", "RightLeg"};
    TrackerMap trackers;
    Pose previous;
};

TEST_F(CalibrateTrackerOffsetsTest, WritesRotationKeepsTranslationAndPrints) {
    OrientationSnapshot tPose = {{0, Eigen::Quaterniond::Identity()}, {3, Eigen::Quaterniond::Identity()}, {4, Eigen::Quaterniond::Identity()}, {5, Eigen::Quaterniond::Identity()}};
    OrientationSnapshot sPose = {{0, Turn(90, X)}, {3, Turn(90, X)}, {4, Turn(90, X)}, {1, Turn(90, X)}};
    const Pose headset = trackers[0]->GetOffset();

    ConsoleCapture console;
    CalibrateTrackerOffsets(trackers, tPose, sPose);

    Eigen::Matrix4d waist = Eigen::Matrix4d::Identity();
    waist.block<3, 3>(0, 0) = Rows(-Y, X, Z);
    waist.block<3, 1>(0, 3) = Eigen::Vector3d(0.06, 0, 0.1);
    Eigen::Matrix4d leftLeg = waist;
    leftLeg.block<3, 3>(0, 0) = Rows(Y, -X, Z);
    EXPECT_TRUE(trackers[3]->GetOffset().GetTransform().isApprox(waist, 1e-12));
    EXPECT_TRUE(trackers[4]->GetOffset().GetTransform().isApprox(leftLeg, 1e-12));
    // Slot 0 is the headset; slots 1 and 5 lack one snapshot each.
    EXPECT_EQ(trackers[0]->GetOffset().GetTransform(), headset.GetTransform());
    EXPECT_EQ(trackers[1]->GetOffset().GetTransform(), previous.GetTransform());
    EXPECT_EQ(trackers[5]->GetOffset().GetTransform(), previous.GetTransform());

    const std::string expected = "tracker: Waist, binding:\n" + MatrixText(trackers[3]->GetOffset().GetTransform()) + "\n" +
                                 "tracker: LeftLeg, binding:\n" + MatrixText(trackers[4]->GetOffset().GetTransform()) + "\n" +
                                 "Calibrate Success!\n";
    EXPECT_EQ(console.Out(), expected);
    EXPECT_EQ(console.Err(), "");
}

// Plausible turns lie between 10 and 120 degrees; either side of each bound
// by half a degree tells where it is.
TEST_F(CalibrateTrackerOffsetsTest, ImplausibleAngleWarnsAndStillWrites) {
    struct Case {
        double degrees;
        bool warns;
    };
    for (const Case& c : {Case{5, true}, Case{9.5, true}, Case{10.5, false}, Case{119.5, false}, Case{120.5, true}, Case{150, true}}) {
        SCOPED_TRACE(c.degrees);
        ConsoleCapture console;
        CalibrateTrackerOffsets(trackers, {{3, Eigen::Quaterniond::Identity()}}, {{3, Turn(c.degrees, X)}});
        const std::string out = console.Out();
        const std::string head = "Waist, bad theta: ";
        if (c.warns) {
            ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
            EXPECT_NEAR(std::stod(out.substr(head.size())), c.degrees, 1e-4);
            // No line end: the tracker's own line continues it.
            EXPECT_NE(out.find(" degrees!tracker: Waist, binding:\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.rfind("tracker: Waist, binding:\n", 0), 0u) << out;
            EXPECT_EQ(out.find("bad theta"), std::string::npos) << out;
        }
        EXPECT_TRUE(trackers[3]->GetOffset().GetRotation().isApprox(Rows(-Y, X, Z), 1e-12));
    }
}

TEST_F(CalibrateTrackerOffsetsTest, SignOfTheSnapshotDoesNotTurnTheMounting) {
    // S-pose sent with the opposite sign: the raw difference has w < 0 and
    // would read as a 270-degree turn about -x.
    Eigen::Quaterniond flipped = Turn(90, X);
    flipped.coeffs() = -flipped.coeffs();
    ConsoleCapture console;
    CalibrateTrackerOffsets(trackers, {{3, Eigen::Quaterniond::Identity()}}, {{3, flipped}});
    EXPECT_TRUE(trackers[3]->GetOffset().GetRotation().isApprox(Rows(-Y, X, Z), 1e-12));
    EXPECT_EQ(console.Out().find("bad theta"), std::string::npos);
}

TEST_F(CalibrateTrackerOffsetsTest, DegenerateTurnKeepsPreviousOffset) {
    struct Case {
        const char* what;
        Eigen::Quaterniond tPose;
        Eigen::Quaterniond sPose;
        std::string error;
    };
    const Case cases[] = {
        {"identical snapshots", Turn(10, Y), Turn(10, Y), "Waist, no turn between t-pose and s-pose, offset kept!\n"},
        {"axis along up", Eigen::Quaterniond::Identity(), Turn(70, Z), "Waist, turned about the vertical between t-pose and s-pose, offset kept!\n"},
        {"zero snapshot", Eigen::Quaterniond(0, 0, 0, 0), Turn(70, X), "Waist, calibration rotation is not finite, offset kept!\n"},
        {"nan snapshot", Eigen::Quaterniond(1, std::nan(""), 0, 0), Turn(70, X), "Waist, calibration rotation is not finite, offset kept!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture console;
        CalibrateTrackerOffsets(trackers, {{3, c.tPose}, {4, Eigen::Quaterniond::Identity()}}, {{3, c.sPose}, {4, Turn(90, X)}});
        EXPECT_EQ(trackers[3]->GetOffset().GetTransform(), previous.GetTransform());
        EXPECT_EQ(console.Err(), c.error);
        // The other tracker still calibrates.
        EXPECT_TRUE(trackers[4]->GetOffset().GetRotation().isApprox(Rows(Y, -X, Z), 1e-12));
        EXPECT_EQ(console.Out().rfind("tracker: LeftLeg, binding:\n", 0), 0u) << console.Out();
    }
}

TEST_F(CalibrateTrackerOffsetsTest, EmptySnapshotsStillSucceed) {
    ConsoleCapture console;
    CalibrateTrackerOffsets(trackers, {}, {});
    EXPECT_EQ(console.Out(), "Calibrate Success!\n");
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(trackers[id]->GetOffset().GetTransform(), previous.GetTransform());
}

TEST_F(CalibrateTrackerOffsetsTest, RecordOrientationsTakesTrackersWithSamples) {
    OrientationSample sample;
    // The right leg's tracker sent once and has been silent for 1.5 s: it
    // is lost, and its last orientation still goes into the snapshot.
    sample.orientation = Turn(45, Z);
    trackers[5]->PushOrientation(sample);
    AdvanceTestClock(1.5);
    ASSERT_FALSE(trackers[5]->IsActive());

    sample.orientation = Eigen::Quaterniond::Identity();
    trackers[0]->PushOrientation(sample);
    sample.orientation = Turn(90, Z);
    trackers[3]->PushOrientation(sample);
    sample.orientation = Turn(-45, Z) * Turn(20, Y);
    trackers[4]->PushOrientation(sample);
    // A newer sample replaces the older one.
    sample.orientation = Turn(-30, Z) * Turn(20, Y);
    trackers[4]->PushOrientation(sample);

    OrientationSnapshot snapshot = {{2, Turn(5, X)}};
    ConsoleCapture console;
    RecordOrientations(trackers, snapshot);

    ASSERT_EQ(snapshot.size(), 4u);
    EXPECT_EQ(snapshot.count(2), 0u);
    EXPECT_TRUE(snapshot.at(3).isApprox(Turn(90, Z)));
    EXPECT_TRUE(snapshot.at(4).isApprox(Turn(-30, Z) * Turn(20, Y)));
    EXPECT_TRUE(snapshot.at(5).isApprox(Turn(45, Z)));
    // 90 degrees through the seven-digit pi still prints as 90 at six digits.
    EXPECT_EQ(console.Out(), "HMD, yaw=0\nWaist, yaw=90\nLeftLeg, yaw=-30\nRightLeg, yaw=45\n");
}

}  // namespace
