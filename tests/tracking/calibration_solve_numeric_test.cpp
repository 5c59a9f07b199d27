// Calibration and the per-frame solve end to end, on synthetic trackers whose
// mountings are known, against forward kinematics worked out here.
//
// What the calibration can recover, and why the expected values are exact.
// A tracker reports q = Y * W * M: Y is the unknown yaw of the tracker's own
// reference frame (its z is up, like the world's), W the world rotation of
// its segment and M its mounting (the tracker frame in the segment frame).
// At the T-pose W = H, the body heading, so the turn between the snapshots,
// qT^-1 qS = M^T H^T W_S M, no longer holds Y. With the S-pose a bend of each
// segment about the body's lateral axis, W_S = H Ry(b), that turn is b about
// M^T y, the segment's lateral axis seen by the tracker, and the vertical the
// tracker sees at the T-pose is M^T z. The calibration's rows d, e, u are
// then M^T x, M^T y, M^T z: the mounting M itself, exactly, provided each
// bend lies between 0 and 180 degrees with the sign the slot expects (pelvis,
// chest and shins turn about +y when bending forward; the thighs turn about
// -y, which slots 4 and 5 negate). A bend about any other axis, or a body
// that turned between the two poses, would leave the mounting wrong by a turn
// about the segment's up axis, and nothing later could be checked exactly.
// With B = M the solve gives R_W_body B R_delta B^T = H M (M^T H^T W M) M^T
// = W, the segment's true world rotation, for any later motion: bends of any
// sign and whole-body turns about the vertical.

#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tracking/body_heading.h"
#include "tracking/clock.h"
#include "console_capture.h"
#include "tracking/headset_poller.h"
#include "human_body.h"
#include "tracking/joint_solve.h"
#include "loopback_udp.h"
#include "scene_window/scene_window.h"
#include "vr_runtime/scripted_runtime.h"
#include "tracking/tracker_calibration.h"
#include "in_process_server.h"
#include "tracking/tracker_server.h"
#include "tracking/virtual_tracker_message.h"

namespace {

const double kPi = 3.141592653589793;
const int kBodySlots[] = {3, 4, 5, 6, 7, 10};

Eigen::Matrix3d Rz(double radians) { return Eigen::AngleAxisd(radians, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }
Eigen::Matrix3d Ry(double radians) { return Eigen::AngleAxisd(radians, Eigen::Vector3d::UnitY()).toRotationMatrix(); }
Eigen::Matrix3d Rx(double radians) { return Eigen::AngleAxisd(radians, Eigen::Vector3d::UnitX()).toRotationMatrix(); }
double Degrees(double d) { return d * kPi / 180.0; }

// World rotations of the tracked segments and the head, in one instant.
struct BodyState {
    Eigen::Matrix3d pelvis, chest, leftThigh, rightThigh, leftShin, rightShin, head;
    Eigen::Vector3d headPosition;

    Eigen::Matrix3d Segment(int slotId) const {
        switch (slotId) {
            case 3: return pelvis;
            case 4: return leftThigh;
            case 5: return rightThigh;
            case 6: return leftShin;
            case 7: return rightShin;
            default: return chest;
        }
    }
};

// Bends in degrees, each about the body's lateral axis: pelvis tilt forward,
// chest flexion on top of it, hip flexion (thigh forward) and knee flexion
// (shin back), per side.
BodyState Bent(const Eigen::Matrix3d& heading, double pelvis, double chest, double leftHip, double leftKnee, double rightHip, double rightKnee) {
    BodyState s;
    s.pelvis = heading * Ry(Degrees(pelvis));
    s.chest = heading * Ry(Degrees(pelvis + chest));
    s.leftThigh = heading * Ry(Degrees(-leftHip));
    s.rightThigh = heading * Ry(Degrees(-rightHip));
    s.leftShin = heading * Ry(Degrees(leftKnee - leftHip));
    s.rightShin = heading * Ry(Degrees(rightKnee - rightHip));
    s.head = heading;
    s.headPosition = Eigen::Vector3d(0, 0, 1.5);
    return s;
}

class CalibrationSolveNumericTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ConsoleCapture quiet;
        model = BuildDefaultHumanModel();
    }
    void TearDown() override { UseSteadyClock(); }

    Eigen::Matrix3d RandomRotation() {
        std::normal_distribution<double> normal;
        Eigen::Quaterniond q(normal(random), normal(random), normal(random), normal(random));
        return q.normalized().toRotationMatrix();
    }
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

    // A new player: how each tracker is mounted, the yaw of each tracker's
    // own reference frame, and which way the body faces at the T-pose.
    void NewPlayer(unsigned seed) {
        random.seed(seed);
        for (int slotId : kBodySlots) {
            mounting[slotId] = RandomRotation();
            referenceYaw[slotId] = Rz(Uniform(-kPi, kPi));
        }
        heading = Uniform(-kPi, kPi);
    }

    // T-pose: rest pose turned to the heading, the head pitched and rolled
    // at will.
    BodyState TPoseState() {
        BodyState state = Bent(Rz(heading), 0, 0, 0, 0, 0, 0);
        state.head = Rz(heading) * Ry(Degrees(Uniform(-60, 60))) * Rx(Degrees(Uniform(-30, 30)));
        return state;
    }

    // S-pose: a squat. Pelvis and chest lean forward, thighs swing forward,
    // shins tilt back; every bend stays within 10 to 120 degrees.
    BodyState SPoseState() {
        const double leftHip = Uniform(40, 100), rightHip = Uniform(40, 100);
        return Bent(Rz(heading), Uniform(15, 40), Uniform(10, 30), leftHip, leftHip + Uniform(15, 60), rightHip, rightHip + Uniform(15, 60));
    }

    // Later frames: new bends of either sign, a turn of the whole body, the
    // head anywhere.
    BodyState LaterState() {
        const Eigen::Matrix3d turned = Rz(heading + Uniform(-kPi / 2, kPi / 2));
        const double hipNow = Uniform(-30, 110), otherHipNow = Uniform(-30, 110);
        BodyState state = Bent(turned, Uniform(-20, 50), Uniform(-20, 40), hipNow, Uniform(0, 130), otherHipNow, Uniform(0, 130));
        state.head = turned * Ry(Degrees(Uniform(-50, 50))) * Rx(Degrees(Uniform(-30, 30)));
        state.headPosition = Eigen::Vector3d(Uniform(-1, 1), Uniform(-1, 1), Uniform(0.8, 1.7));
        return state;
    }

    // What every body tracker sends for the state: q = Y * W * M, with
    // either sign.
    std::vector<std::pair<int, Eigen::Quaterniond>> Orientations(const BodyState& state) {
        std::vector<std::pair<int, Eigen::Quaterniond>> orientations;
        for (int slotId : kBodySlots) {
            Eigen::Quaterniond q(referenceYaw.at(slotId) * state.Segment(slotId) * mounting.at(slotId));
            if (Uniform(0, 1) < 0.5)
                q.coeffs() = -q.coeffs();
            orientations.emplace_back(slotId, q);
        }
        return orientations;
    }

    void Report(const BodyState& state) {
        for (const auto& [slotId, q] : Orientations(state)) {
            OrientationSample sample;
            sample.time = NowSeconds();
            sample.orientation = q;
            body.trackers.at(slotId)->PushOrientation(sample);
        }
        body.trackers.at(0)->PushDevicePose(HeadsetFor(state.head, state.headPosition));
    }

    // Forward kinematics on the rest offsets of the model: untracked joints
    // keep the rotation of their parent, the root never turns, and the root
    // sits where it puts the neck at the head position.
    std::map<std::string, Eigen::Vector3d> JointPositions(const BodyState& s) const {
        const std::map<std::string, Eigen::Matrix3d> rotation = {
            {"root", Eigen::Matrix3d::Identity()}, {"hips", s.pelvis}, {"spine", s.pelvis},
            {"chest", s.chest}, {"upper_chest", s.chest}, {"left_hip", s.leftThigh},
            {"right_hip", s.rightThigh}, {"left_knee", s.leftShin}, {"right_knee", s.rightShin}};
        const std::pair<const char*, const char*> links[] = {
            {"root", "hips"}, {"hips", "spine"}, {"spine", "chest"}, {"chest", "upper_chest"},
            {"upper_chest", "neck"}, {"hips", "left_hip"}, {"left_hip", "left_knee"},
            {"hips", "right_hip"}, {"right_hip", "right_knee"}};
        std::map<std::string, Eigen::Vector3d> position = {{"root", Eigen::Vector3d::Zero()}};
        for (const auto& [parent, child] : links)
            position[child] = position.at(parent) + rotation.at(parent) * (RestPosition(model, child) - RestPosition(model, parent));
        const Eigen::Vector3d shift = s.headPosition - position.at("neck");
        for (auto& entry : position)
            entry.second += shift;
        return position;
    }

    void CheckPublished(const BodyState& s, float hipLift, float ankleLift, const std::string& text, double tolerance, double normTolerance) {
        const std::map<std::string, Eigen::Vector3d> position = JointPositions(s);
        const Eigen::Vector3d ankleOffset = RestPosition(model, "left_ankle") - RestPosition(model, "left_knee") + Eigen::Vector3d(0.03, 0, double(ankleLift));
        struct Expected {
            int id;
            const char* role;
            Eigen::Matrix3d rotation;
            Eigen::Vector3d position;
        };
        const Expected expected[] = {
            {3, "Waist", s.pelvis * mounting.at(3), position.at("hips") + s.pelvis * Eigen::Vector3d(0.06, 0, double(hipLift))},
            {6, "LeftAnkle", s.leftShin * mounting.at(6), position.at("left_knee") + s.leftShin * ankleOffset},
            {7, "RightAnkle", s.rightShin * mounting.at(7), position.at("right_knee") + s.rightShin * ankleOffset},
        };

        const nlohmann::json trackers = nlohmann::json::parse(text).at("trackers");
        ASSERT_EQ(trackers.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const nlohmann::json& element = trackers[i];
            EXPECT_EQ(element.at("id"), expected[i].id);
            EXPECT_EQ(element.at("role"), expected[i].role);
            const nlohmann::json& q = element.at("q");
            const Eigen::Quaterniond published(q[0].get<double>(), q[1].get<double>(), q[2].get<double>(), q[3].get<double>());
            EXPECT_NEAR(published.norm(), 1.0, normTolerance);
            const Eigen::Matrix3d expectedVr = VrToWorld().transpose() * expected[i].rotation;
            EXPECT_LT((published.toRotationMatrix() - expectedVr).cwiseAbs().maxCoeff(), tolerance) << expected[i].role;
            const Eigen::Vector3d& p = expected[i].position;
            const Eigen::Vector3d expectedPosition(p.x(), p.z(), -p.y());
            const nlohmann::json& pos = element.at("pos");
            const Eigen::Vector3d publishedPosition(pos[0].get<double>(), pos[1].get<double>(), pos[2].get<double>());
            EXPECT_LT((publishedPosition - expectedPosition).cwiseAbs().maxCoeff(), tolerance) << expected[i].role;
        }
    }

    static nlohmann::json model;
    std::mt19937 random;
    HumanBody body;
    std::map<int, Eigen::Matrix3d> mounting;
    std::map<int, Eigen::Matrix3d> referenceYaw;
    double heading = 0.0;
};

nlohmann::json CalibrationSolveNumericTest::model;

TEST_F(CalibrationSolveNumericTest, RecoversMountingsAndDrivesTheBody) {
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SetTestClock(1000.0 + seed);
        ConsoleCapture console;
        body = MakeHumanBody(model);
        NewPlayer(seed);

        Report(TPoseState());
        OrientationSnapshot tPose, sPose;
        RecordOrientations(body.trackers, tPose);
        Eigen::Matrix3d R_W_body = Eigen::Matrix3d::Identity();
        ASSERT_TRUE(UpdateBodyHeading(*body.trackers.at(0), R_W_body));
        EXPECT_LT((R_W_body - Rz(heading)).cwiseAbs().maxCoeff(), 1e-12);

        Report(SPoseState());
        RecordOrientations(body.trackers, sPose);
        ASSERT_EQ(tPose.size(), 6u);
        ASSERT_EQ(sPose.size(), 6u);

        CalibrateTrackerOffsets(body.trackers, tPose, sPose);
        EXPECT_EQ(console.Out().find("bad theta"), std::string::npos);
        for (int slotId : kBodySlots)
            EXPECT_LT((body.trackers.at(slotId)->GetOffset().GetRotation() - mounting.at(slotId)).cwiseAbs().maxCoeff(), 1e-9) << "slot " << slotId;

        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            const BodyState state = LaterState();
            Report(state);

            const std::optional<DevicePoseSample> headset = ReadHeadsetSample(*body.trackers.at(0));
            ASSERT_TRUE(headset);
            SolveAndDriveSkeleton(*body.skeleton, body.trackers, tPose, R_W_body, headset);

            const float hipLift = float(Uniform(-0.2, 0.2)), ankleLift = float(Uniform(-0.2, 0.2));
            nlohmann::json message = NewVirtualTrackerMessage();
            for (int slotId : {3, 6, 7})
                AppendVirtualTracker(message, slotId, *body.trackers.at(slotId), VirtualTrackerHeightOffset(slotId, hipLift, ankleLift), VrToWorld());
            CheckPublished(state, hipLift, ankleLift, SerializeVirtualTrackerMessage(message), 1e-9, 1e-12);
        }
        EXPECT_EQ(console.Err(), "");
        if (HasFailure())
            break;
    }
}

// The headset's pose in OpenVR axes, as the runtime reports it.
vrrt::DevicePose OpenVrPose(const DevicePoseSample& world) {
    const Eigen::Matrix3d rotation = VrToWorld().transpose() * world.rotation;
    const Eigen::Vector3d position = VrToWorld().transpose() * world.position;
    vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
    pose.poseIsValid = true;
    pose.deviceIsConnected = true;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++)
            pose.deviceToAbsoluteTracking[row][column] = float(rotation(row, column));
        pose.deviceToAbsoluteTracking[row][3] = float(position(row));
    }
    return pose;
}

// The same players through the whole server: the headset polled from the
// scripted runtime in OpenVR axes, the trackers' orientations handed in as
// datagrams, the T-pose raised as the controller gesture raises it, frames
// run by the window loop and the published datagram read on loopback. Poses
// and orientations travel as floats, so agreement is to float precision.
TEST_F(CalibrationSolveNumericTest, ThroughTheServerWithTheScriptedRuntime) {
    LoopbackUdp listener;
    ASSERT_TRUE(listener.IsBound());
    vrrt::ScriptedRuntime runtime;
    const TrackerServerOptions options = InProcessServerOptions(listener.Port(), runtime.GetRuntime());

    ConsoleCapture console;
    TrackerServer server(model, options);
    // Polled here, pass by pass, instead of on the server's own thread.
    HeadsetPoller poller(options.vrRuntime, server.trackers.at(0), server.vrToWorld, server.tPoseRequested, server.stopRequested);
    ASSERT_TRUE(poller.TryInitialise());

    const auto showFrame = [&](const BodyState& state) {
        std::vector<TrackerOrientation> records;
        for (const auto& [slotId, q] : Orientations(state))
            records.push_back({uint8_t(slotId), float(q.w()), float(q.x()), float(q.y()), float(q.z())});
        const std::vector<uint8_t> datagram = OrientationDatagram(records);
        server.OnMessage(reinterpret_cast<const char*>(datagram.data()), int(datagram.size()));
        runtime.SetDevicePose(0, OpenVrPose(HeadsetFor(state.head, state.headPosition)));
        poller.PollOnce();
        listener.Drain();
        EXPECT_EQ(scene::Show(1), 1);
        return listener.Receive(1000);
    };

    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SetTestClock(1000.0 + seed);
        NewPlayer(seed);

        server.tPoseRequested.store(true);
        showFrame(TPoseState());
        EXPECT_FALSE(server.tPoseRequested.load());
        EXPECT_LT((server.R_W_body - Rz(heading)).cwiseAbs().maxCoeff(), 1e-6);

        showFrame(SPoseState());
        server.SetSPose();
        ASSERT_TRUE(server.Calibrate());
        for (int slotId : kBodySlots)
            EXPECT_LT((server.trackers.at(slotId)->GetOffset().GetRotation() - mounting.at(slotId)).cwiseAbs().maxCoeff(), 1e-5) << "slot " << slotId;

        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            server.virtualHipOffset = float(Uniform(-0.2, 0.2));
            server.virtualAnkleOffset = float(Uniform(-0.2, 0.2));
            const BodyState state = LaterState();
            const std::optional<std::string> text = showFrame(state);
            ASSERT_TRUE(text);
            CheckPublished(state, server.virtualHipOffset, server.virtualAnkleOffset, *text, 1e-5, 1e-6);
        }
        if (HasFailure())
            break;
    }
    EXPECT_EQ(console.Out().find("bad theta"), std::string::npos);
    EXPECT_EQ(console.Err(), "");
}

}  // namespace
