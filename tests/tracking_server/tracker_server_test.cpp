// The tracker server in process: the headless window, the scripted VR
// runtime, real UDP sockets on loopback on ports of the test's own.

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "tracking/clock.h"
#include "support/console_capture.h"
#include "support/human_body.h"
#include "support/loopback_udp.h"
#include "scene_window/scene_window.h"
#include "scripted_vr_runtime/scripted_runtime.h"
#include "tracking_server/subscriber.h"
#include "support/in_process_server.h"
#include "support/test_files.h"
#include "tracking_server/tracker_server.h"

namespace fs = std::filesystem;

namespace {

Eigen::Matrix4d ToEigen(const glm::mat4& m) {
    Eigen::Matrix4d result;
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            result(row, column) = m[column][row];
    return result;
}

Eigen::Matrix4d MeshTransform(const std::string& name) {
    const scene::SurfaceMesh* mesh = scene::GetSurfaceMesh(name);
    EXPECT_NE(mesh, nullptr) << name;
    return mesh == nullptr ? Eigen::Matrix4d::Zero() : ToEigen(mesh->GetTransform());
}

class TrackerServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Time stands still unless a case moves it: a tracker counts as lost
        // a second after its sample, and a loaded machine can take that long
        // between a push and the frame that reads it.
        SetTestClock(100.0);
        ASSERT_TRUE(listener.IsBound());
        model = BuildDefaultHumanModel();
        options = InProcessServerOptions(listener.Port(), runtime.GetRuntime());
    }
    void TearDown() override { UseSteadyClock(); }

    std::unique_ptr<TrackerServer> MakeServer() {
        ConsoleCapture quiet;
        auto server = std::make_unique<TrackerServer>(model, options);
        constructionOut = quiet.Out();
        constructionErr = quiet.Err();
        return server;
    }

    LoopbackUdp listener;
    vrrt::ScriptedRuntime runtime;
    nlohmann::json model;
    TrackerServerOptions options;
    std::string constructionOut;
    std::string constructionErr;
};

// ---- Construction ---------------------------------------------------------

TEST_F(TrackerServerTest, ConstructionBuildsSlotsOffsetsAndScene) {
    auto server = MakeServer();

    ASSERT_EQ(server->GetTrackers().size(), 11u);
    const char* names[] = {"HMD", "LeftHand", "RightHand", "Waist", "LeftLeg", "RightLeg",
                           "LeftAnkle", "RightAnkle", "LeftFoot", "RightFoot", "Chest"};
    const char* joints[] = {"neck", "left_carpus", "right_carpus", "hips", "left_hip", "right_hip",
                            "left_knee", "right_knee", "left_ankle", "right_ankle", "chest"};
    for (int slot = 0; slot < 11; slot++) {
        ASSERT_EQ(server->GetTrackers().count(slot), 1u);
        EXPECT_EQ(server->GetTrackers().at(slot)->name, names[slot]);
        ASSERT_NE(server->GetTrackers().at(slot)->GetBindingJoint(), nullptr);
        EXPECT_EQ(server->GetTrackers().at(slot)->GetBindingJoint()->GetName(), joints[slot]);
    }

    // Rest table of the default measures: hips 0.926 high, left hip
    // (0, 0.07, 0.906), left knee (0, 0.07, 0.48), left ankle (0, 0.07, 0.068).
    const struct {
        int slot;
        Eigen::Vector3d translation;
    } offsets[] = {
        {1, {0, 0, 0}},          {2, {0, 0, 0}},           {8, {0, 0, 0}},
        {9, {0, 0, 0}},          {3, {0.06, 0, 0}},        {10, {0.06, 0, 0.05}},
        {4, {0.06, 0, -0.326}},  {5, {0.06, 0, -0.326}},   {6, {0.03, 0, -0.412}},
        {7, {0.03, 0, -0.412}},
    };
    for (const auto& o : offsets) {
        SCOPED_TRACE(o.slot);
        const Pose offset = server->GetTrackers().at(o.slot)->GetOffset();
        EXPECT_TRUE(offset.GetRotation().isIdentity(0.0));
        EXPECT_TRUE(offset.GetTranslation().isApprox(o.translation, 1e-6) ||
                    (o.translation.isZero() && offset.GetTranslation().isZero()));
    }
    EXPECT_NE(constructionOut.find("skeleton created!\n"), std::string::npos);
    EXPECT_NE(constructionOut.find("T_head_hmd:\n"
                                   "   0    0   -1 0.15\n"
                                   "  -1    0    0    0\n"
                                   "   0    1    0 0.12\n"
                                   "   0    0    0    1\n"),
              std::string::npos)
        << constructionOut;
    EXPECT_EQ(constructionErr, "");
    EXPECT_EQ(server->GetBodyTrackerIds(), (std::vector<int>{3, 6, 7, 10, 4, 5}));
    EXPECT_TRUE(server->GetVrToWorld() == VrToWorld());

    // One mesh per bone (23 joints, none joins "root" to "hips": 21 bones),
    // six boxes, the headset.
    EXPECT_EQ(server->GetSkeleton().bones.size(), 21u);
    EXPECT_EQ(scene::GetSurfaceMeshes().size(), 21u + 6u + 1u);
    for (const auto& bone : server->GetSkeleton().bones)
        EXPECT_TRUE(scene::HasSurfaceMesh(bone->name)) << bone->name;
    EXPECT_TRUE(scene::HasSurfaceMesh("hips->spine"));
    for (const char* box : {"Waist", "LeftAnkle", "RightAnkle", "Chest", "LeftLeg", "RightLeg"})
        EXPECT_EQ(scene::GetSurfaceMesh(box)->GetVertexCount(), 8u) << box;
    Eigen::Matrix4d hmdStart = Eigen::Matrix4d::Identity();
    hmdStart(1, 3) = 2.0;
    EXPECT_TRUE(MeshTransform("Hmd").isApprox(hmdStart));
    // A bone mesh sits at its parent joint: "hips->spine" at the hips.
    EXPECT_NEAR(MeshTransform("hips->spine")(2, 3), 0.926, 1e-6);

    ASSERT_TRUE(fs::exists(options.logPath));
    EXPECT_EQ(ReadTextFile(options.logPath), "");
}

TEST_F(TrackerServerTest, ServersFollowOneAnotherInOneProcess) {
    // Each releases the logger's name and the window for the next.
    for (int i = 0; i < 3; i++) {
        auto server = MakeServer();
        ConsoleCapture quiet;
        EXPECT_EQ(scene::Show(2), 2);
    }
    EXPECT_EQ(spdlog::get("async_file_logger"), nullptr);
    EXPECT_FALSE(scene::IsInitialized());
}

TEST_F(TrackerServerTest, TrackerWithoutJointIsSkippedNotDereferenced) {
    // No "chest": "spine" leads straight to "upper_chest".
    nlohmann::json& joints = model["joints"];
    joints.erase(std::find(joints.begin(), joints.end(), "chest"));
    for (nlohmann::json& entry : model["hierarchy"]) {
        if (entry["name"] == "spine")
            entry["children"] = {"upper_chest"};
    }
    nlohmann::json hierarchy = nlohmann::json::array();
    for (const nlohmann::json& entry : model["hierarchy"])
        if (entry["name"] != "chest")
            hierarchy.push_back(entry);
    model["hierarchy"] = hierarchy;
    model["rest_pose"].erase("chest");

    auto server = MakeServer();
    EXPECT_EQ(server->GetTrackers().at(10)->GetBindingJoint(), nullptr);
    EXPECT_EQ(constructionErr, "Chest, no binding joint \"chest\" in the skeleton: no box, not published!\n");
    EXPECT_FALSE(scene::HasSurfaceMesh("Chest"));

    // The chest tracker sends, the system is calibrated: frames go on.
    server->GetTrackers().at(10)->PushOrientation({NowSeconds(), Eigen::Quaterniond::Identity()});
    server->GetCalibration().Adopt({{10, Eigen::Quaterniond::Identity()}});
    ConsoleCapture console;
    EXPECT_EQ(scene::Show(2), 2);
    EXPECT_EQ(console.Err(), "Chest, no binding joint!\nChest, no binding joint!\n");
    const std::optional<std::string> text = listener.Receive(1000);
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text)["trackers"].size(), 3u);
}

TEST_F(TrackerServerTest, StartupStopsInOrder) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto expectStop = [&](const char* what, const std::string& message) {
        SCOPED_TRACE(what);
        EXPECT_EXIT(
            {
                SilencedStdout quiet;
                TrackerServer server(model, options);
            },
            testing::ExitedWithCode(2), message);
        // Nothing is left behind for the next server.
        EXPECT_FALSE(scene::IsInitialized());
    };

    {
        auto taken = spdlog::create<spdlog::sinks::null_sink_mt>("async_file_logger");
        expectStop("logger registered", "already registered");
        spdlog::drop("async_file_logger");
    }

    const std::string goodLog = options.logPath;
    // A plain file where the log's folder should be.
    const std::string notAFolder = std::string("not_a_folder.file");
    std::ofstream(notAFolder) << "x";
    options.logPath = notAFolder + "/log.txt";
    expectStop("log not writable", options.logPath);
    options.logPath = goodLog;

    const nlohmann::json good = model;
    for (const char* leg : {"left_hip", "left_knee", "left_ankle"}) {
        // The joint becomes a leaf with no children, cut off from the tree.
        model = good;
        std::string parent;
        for (nlohmann::json& entry : model["hierarchy"]) {
            for (const auto& child : entry["children"])
                if (child == leg)
                    parent = entry["name"];
        }
        for (nlohmann::json& entry : model["hierarchy"])
            if (entry["name"] == parent)
                entry["children"] = nlohmann::json::array();
        nlohmann::json hierarchy = nlohmann::json::array();
        nlohmann::json joints = nlohmann::json::array();
        // Keep only joints still reachable from "root".
        std::vector<std::string> reachable = {"root"};
        for (size_t i = 0; i < reachable.size(); i++)
            for (const nlohmann::json& entry : model["hierarchy"])
                if (entry["name"] == reachable[i])
                    for (const auto& child : entry["children"])
                        reachable.push_back(child);
        for (const nlohmann::json& entry : model["hierarchy"])
            if (std::find(reachable.begin(), reachable.end(), entry["name"]) != reachable.end())
                hierarchy.push_back(entry);
        for (const std::string& name : reachable)
            joints.push_back(name);
        model["hierarchy"] = hierarchy;
        model["joints"] = joints;
        expectStop(leg, std::string("\"") + leg + "\"");
    }
    model = good;
    auto server = MakeServer();  // and the process is fit for one more
}

TEST_F(TrackerServerTest, MissingHeadsetMeshIsFlushedToTheLogBeforeExit) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    options.headsetMeshPath = "no_such_hmd.obj";
    EXPECT_EXIT(
        {
            ConsoleCapture quiet;
            TrackerServer server(model, options);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadTextFile(options.logPath), "Failed to load hmd obj\n");
}

// ---- Frames ---------------------------------------------------------------

TEST_F(TrackerServerTest, EachFramePublishesOneMessage) {
    auto server = MakeServer();
    ConsoleCapture quiet;
    EXPECT_EQ(scene::Show(3), 3);
    for (int frame = 0; frame < 3; frame++) {
        const std::optional<std::string> text = listener.Receive(1000);
        ASSERT_TRUE(text) << frame;
        const nlohmann::json message = nlohmann::json::parse(*text);
        ASSERT_EQ(message["trackers"].size(), 3u);
        EXPECT_EQ(message["trackers"][0]["role"], "Waist");
        // Waist: hips (0, 0, 0.926) + (0.06, 0, 0), in OpenVR axes (x, z, -y).
        EXPECT_NEAR(message["trackers"][0]["pos"][1].get<double>(), 0.926, 1e-6);
    }
    EXPECT_FALSE(listener.Receive(50));
    // Uncalibrated, the frames leave each bone mesh upright at its parent
    // joint's rest place: "hips->spine" at the hips, not at the spine
    // (-0.01, 0, 1.0162).
    Eigen::Matrix4d atHips = Eigen::Matrix4d::Identity();
    atHips(2, 3) = 0.926;
    EXPECT_TRUE(MeshTransform("hips->spine").isApprox(atHips, 1e-6)) << MeshTransform("hips->spine");
}

TEST_F(TrackerServerTest, BoxesShowRawOrientationBeforeCalibration) {
    auto server = MakeServer();
    const Eigen::Quaterniond turned(Eigen::AngleAxisd(0.5, Eigen::Vector3d(1, 2, 3).normalized()));
    // The right ankle tracker sent once, then fell silent for 1.5 s: lost.
    SetTestClock(100.0);
    server->GetTrackers().at(7)->PushOrientation({NowSeconds(), Eigen::Quaterniond(Eigen::AngleAxisd(0.8, Eigen::Vector3d::UnitY()))});
    AdvanceTestClock(1.5);
    server->GetTrackers().at(6)->PushOrientation({NowSeconds(), turned});
    ConsoleCapture quiet;
    scene::Show(1);

    const Eigen::Matrix4d box = MeshTransform("LeftAnkle");
    EXPECT_TRUE((box.block<3, 3>(0, 0)).isApprox(turned.toRotationMatrix(), 1e-6));
    // Rest place: left knee (0, 0.07, 0.48) + (0.03, 0, -0.412).
    EXPECT_TRUE((box.block<3, 1>(0, 3)).isApprox(Eigen::Vector3d(0.03, 0.07, 0.068), 1e-6));
    // A box whose tracker sends nothing keeps the rest rotation.
    EXPECT_TRUE((MeshTransform("Waist").block<3, 3>(0, 0)).isIdentity(1e-6));
    // So does a lost tracker's box, at right knee (0, -0.07, 0.48) + (0.03, 0, -0.412).
    const Eigen::Matrix4d lost = MeshTransform("RightAnkle");
    EXPECT_TRUE((lost.block<3, 3>(0, 0)).isIdentity(1e-6)) << lost;
    EXPECT_TRUE((lost.block<3, 1>(0, 3)).isApprox(Eigen::Vector3d(0.03, -0.07, 0.068), 1e-6));
}

TEST_F(TrackerServerTest, HeadsetMeshFollowsTheHeadset) {
    auto server = MakeServer();
    DevicePoseSample headset;
    headset.time = NowSeconds();
    headset.rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    headset.position = Eigen::Vector3d(0.5, -0.25, 1.6);
    server->GetTrackers().at(0)->PushDevicePose(headset);
    ConsoleCapture quiet;
    scene::Show(1);

    Eigen::Matrix4d expected = Eigen::Matrix4d::Identity();
    expected.block<3, 3>(0, 0) = headset.rotation;
    expected.block<3, 1>(0, 3) = headset.position;
    EXPECT_TRUE(MeshTransform("Hmd").isApprox(expected, 1e-6));
}

// The headset as the VR thread sees it, through Run: the scripted runtime
// reports a pose in OpenVR axes and the mesh ends up at it in world axes.
TEST_F(TrackerServerTest, RunPollsTheHeadsetIntoItsMesh) {
    vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
    pose.poseIsValid = true;
    pose.deviceIsConnected = true;
    // Identity rotation, position (1, 2, 3) in OpenVR axes: (1, -3, 2) in the world.
    for (int row = 0; row < 3; row++)
        pose.deviceToAbsoluteTracking[row][row] = 1.0f;
    pose.deviceToAbsoluteTracking[0][3] = 1.0f;
    pose.deviceToAbsoluteTracking[1][3] = 2.0f;
    pose.deviceToAbsoluteTracking[2][3] = 3.0f;
    runtime.SetDevicePose(0, pose);

    auto server = MakeServer();
    Tracker& headsetTracker = *server->GetTrackers().at(0);
    std::thread closer([&] {
        // One datagram per frame: once the headset has a sample, the second
        // frame published after it began after it.
        while (headsetTracker.GetDevicePoseSampleCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        listener.Drain();
        listener.Receive(5000);
        listener.Receive(5000);
        scene::RequestClose();
    });
    {
        SilencedStdout quiet;
        server->Run();
    }
    closer.join();

    const Eigen::Matrix4d hmd = MeshTransform("Hmd");
    EXPECT_TRUE((hmd.block<3, 1>(0, 3)).isApprox(Eigen::Vector3d(1, -3, 2), 1e-6)) << hmd;
    // The OpenVR identity seen in world axes: vrToWorld itself.
    EXPECT_TRUE((hmd.block<3, 3>(0, 0)).isApprox(server->GetVrToWorld(), 1e-6)) << hmd;
}

// ---- Calibration wiring -----------------------------------------------------

TEST_F(TrackerServerTest, TPoseRequestTakesTheSnapshotAndHeading) {
    auto server = MakeServer();
    // The head faces world -y. The headset is the head frame times T_head_hmd.
    const Eigen::Matrix3d head = Eigen::AngleAxisd(-M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    server->GetTrackers().at(0)->PushDevicePose(HeadsetFor(head, Eigen::Vector3d(0, 0, 1.6)));
    server->GetTrackers().at(3)->PushOrientation({NowSeconds(), Eigen::Quaterniond::Identity()});

    server->RequestTPose();
    ConsoleCapture console;
    scene::Show(1);

    EXPECT_FALSE(server->IsTPoseRequested());
    EXPECT_TRUE(server->GetCalibration().IsTPoseSet());
    EXPECT_FALSE(server->GetCalibration().IsSPoseSet());
    EXPECT_EQ(server->GetCalibration().GetTPoseOrientations().size(), 1u);
    EXPECT_EQ(server->GetCalibration().GetTPoseOrientations().count(3), 1u);
    Eigen::Matrix3d heading;
    heading << 0, 1, 0,
               -1, 0, 0,
               0, 0, 1;  // columns (0, -1, 0), (1, 0, 0), (0, 0, 1)
    EXPECT_TRUE(server->GetCalibration().GetBodyHeading().isApprox(heading, 1e-9)) << server->GetCalibration().GetBodyHeading();
    EXPECT_EQ(console.Out().find("Set T-Pose!\nWaist, yaw=0\nR_W_body:\n"), 0u) << console.Out();

    // Without the headset the snapshot is still taken and the heading kept.
    console.Clear();
    server->SetTPose();
    EXPECT_TRUE(server->GetCalibration().GetBodyHeading().isApprox(heading, 1e-9));
}

TEST_F(TrackerServerTest, CalibrationDrivesTheSkeleton) {
    auto server = MakeServer();
    ConsoleCapture console;
    EXPECT_FALSE(server->Calibrate());  // before both snapshots: nothing
    EXPECT_FALSE(server->GetCalibration().IsCalibrated());

    // The waist tracker sits upright at the T-pose and turns 90 degrees about
    // its own x axis for the S-pose: its offset rotation has rows
    // (0, -1, 0), (1, 0, 0), (0, 0, 1) (turn axis x, up z: d = x cross z).
    const Eigen::Quaterniond sPose(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX()));
    Tracker& waist = *server->GetTrackers().at(3);
    waist.PushOrientation({NowSeconds(), Eigen::Quaterniond::Identity()});
    server->SetTPose();
    waist.PushOrientation({NowSeconds(), sPose});
    server->SetSPose();
    EXPECT_TRUE(server->Calibrate());
    EXPECT_TRUE(server->GetCalibration().IsCalibrated());
    Eigen::Matrix3d mounting;
    mounting << 0, -1, 0,
                1, 0, 0,
                0, 0, 1;
    EXPECT_TRUE(waist.GetOffset().GetRotation().isApprox(mounting, 1e-9));
    EXPECT_TRUE(waist.GetOffset().GetTranslation().isApprox(Eigen::Vector3d(0.06, 0, 0)));
    EXPECT_NE(console.Out().find("Calibrate Success!\n"), std::string::npos);

    // Still in the S-pose: the hips turn by the mounting-mapped 90 degrees,
    // about the mounting's image of x, which is +y. No headset: the root stays.
    listener.Drain();
    scene::Show(1);
    const Pose hips = server->GetSkeleton().joints.at("hips")->GetGlobalPose();
    const Eigen::Matrix3d expected = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()).toRotationMatrix();
    EXPECT_TRUE(hips.GetRotation().isApprox(expected, 1e-9)) << hips.GetRotation();
    EXPECT_TRUE(hips.GetTranslation().isApprox(Eigen::Vector3d(0, 0, 0.926), 1e-6));
    // Each bone mesh sits at its parent joint as driven this frame. Ry(90)
    // takes (x, y, z) to (z, y, -x); every joint below the hips keeps its rest
    // turn, so it turns with them about the hips (0, 0, 0.926): the spine's
    // rest offset (-0.01, 0, 0.0902) becomes (0.0902, 0, 0.01), the left
    // hip's (0, 0.07, -0.02) becomes (-0.02, 0.07, 0), and the left knee lies
    // a further (0, 0, -0.426) -> (-0.426, 0, 0) from the left hip.
    const struct {
        const char* bone;
        Eigen::Vector3d parentPosition;
    } bones[] = {
        {"hips->spine", {0, 0, 0.926}},
        {"spine->chest", {0.0902, 0, 0.936}},
        {"left_hip->left_knee", {-0.02, 0.07, 0.926}},
        {"left_knee->left_ankle", {-0.446, 0.07, 0.926}},
    };
    for (const auto& b : bones) {
        SCOPED_TRACE(b.bone);
        Eigen::Matrix4d placed = Eigen::Matrix4d::Identity();
        placed.block<3, 3>(0, 0) = expected;
        placed.block<3, 1>(0, 3) = b.parentPosition;
        EXPECT_TRUE(MeshTransform(b.bone).isApprox(placed, 1e-6)) << MeshTransform(b.bone);
    }
    // The waist box rides on the hips with its calibrated offset, no longer
    // at the tracker's raw orientation (90 degrees about x): Ry(90) * mounting
    // has rows (0, 0, 1), (1, 0, 0), (0, 1, 0); its place is the published one.
    Eigen::Matrix4d waistBox = Eigen::Matrix4d::Identity();
    waistBox.block<3, 3>(0, 0) << 0, 0, 1,
                                  1, 0, 0,
                                  0, 1, 0;
    waistBox.block<3, 1>(0, 3) = Eigen::Vector3d(0, 0, 0.866);
    EXPECT_TRUE(MeshTransform("Waist").isApprox(waistBox, 1e-6)) << MeshTransform("Waist");

    // The published waist moved with it: the hips' pose times the offset,
    // rotation Ry(90) * mounting, position hips + Ry(90) * (0.06, 0, 0) =
    // (0, 0, 0.866) in the world, (0, 0.866, 0) in OpenVR axes.
    const std::optional<std::string> text = listener.Receive(1000);
    ASSERT_TRUE(text);
    const nlohmann::json waistElement = nlohmann::json::parse(*text)["trackers"][0];
    EXPECT_NEAR(waistElement["pos"][0].get<double>(), 0.0, 1e-6);
    EXPECT_NEAR(waistElement["pos"][1].get<double>(), 0.866, 1e-6);
    EXPECT_NEAR(waistElement["pos"][2].get<double>(), 0.0, 1e-6);
}

// A device whose quaternion drifts off unit length still means the same
// rotation. Calibrated as above from unit quaternions (T-pose upright,
// S-pose 90 degrees about x, so the mounting takes a turn about the tracker's
// x to one about world +y), the waist tracker then turns 30 degrees and the
// left shin's 60, reported at the given scale; then the same again after a
// new calibration, reported at unit length, which shows whether the scaled
// round spoiled anything for good. No headset: the root stays, and with it
// the hips at rest.
TEST_F(TrackerServerTest, OrientationsOffUnitLengthDriveTheBodyAsUnitOnes) {
    const Eigen::Vector3d hips = RestPosition(model, "hips");
    const Eigen::Vector3d leftKnee = RestPosition(model, "left_knee");
    const Eigen::Vector3d leftAnkle = RestPosition(model, "left_ankle");
    Eigen::Matrix3d mounting;
    mounting << 0, -1, 0,
                1, 0, 0,
                0, 0, 1;
    // The waist tracker turns about a slanted axis of its own, the shin's
    // about its x; the mounting carries each axis into the world.
    const Eigen::Vector3d waistAxis = Eigen::Vector3d(1.0, 0.4, -0.3).normalized();
    const Eigen::Quaterniond waistTurn(Eigen::AngleAxisd(M_PI / 6, waistAxis));
    const Eigen::Quaterniond shinTurn(Eigen::AngleAxisd(M_PI / 3, Eigen::Vector3d::UnitX()));
    const Eigen::Matrix3d pelvis = Eigen::AngleAxisd(M_PI / 6, mounting * waistAxis).toRotationMatrix();
    const Eigen::Matrix3d shin = Eigen::AngleAxisd(M_PI / 3, Eigen::Vector3d::UnitY()).toRotationMatrix();
    // The untracked left hip follows the hips, so the knee swings with them.
    const Eigen::Vector3d knee = hips + pelvis * (leftKnee - hips);
    const Eigen::Vector3d waistPosition = hips + pelvis * Eigen::Vector3d(0.06, 0, 0);
    const Eigen::Vector3d anklePosition = knee + shin * (leftAnkle - leftKnee + Eigen::Vector3d(0.03, 0, 0));

    const auto scaled = [](uint8_t id, const Eigen::Quaterniond& q, double scale) {
        return TrackerOrientation{id, float(q.w() * scale), float(q.x() * scale), float(q.y() * scale), float(q.z() * scale)};
    };
    const auto vector = [](const nlohmann::json& values) {
        Eigen::VectorXd v(values.size());
        for (size_t i = 0; i < values.size(); i++)
            v(i) = values[i].is_number() ? values[i].get<double>() : std::nan("");
        return v;
    };

    for (double scale : {1.0, 2.0, 1e6, 3e38}) {
        SCOPED_TRACE(scale);
        auto server = MakeServer();
        ConsoleCapture console;
        const auto send = [&](const std::vector<TrackerOrientation>& records) {
            const std::vector<uint8_t> datagram = OrientationDatagram(records);
            server->OnMessage(reinterpret_cast<const char*>(datagram.data()), int(datagram.size()));
        };
        for (double roundScale : {scale, 1.0}) {
            SCOPED_TRACE(roundScale);
            const Eigen::Quaterniond upright = Eigen::Quaterniond::Identity();
            const Eigen::Quaterniond sPose(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX()));
            send({scaled(3, upright, 1.0), scaled(6, upright, 1.0)});
            server->SetTPose();
            send({scaled(3, sPose, 1.0), scaled(6, sPose, 1.0)});
            server->SetSPose();
            ASSERT_TRUE(server->Calibrate());

            send({scaled(3, waistTurn, roundScale), scaled(6, shinTurn, roundScale)});
            listener.Drain();
            ASSERT_EQ(scene::Show(1), 1);
            const std::optional<std::string> text = listener.Receive(1000);
            ASSERT_TRUE(text);
            const nlohmann::json trackers = nlohmann::json::parse(*text)["trackers"];
            const struct {
                int element;
                Eigen::Vector3d position;
                Eigen::Matrix3d rotation;
            } expected[] = {{0, waistPosition, pelvis * mounting}, {1, anklePosition, shin * mounting}};
            for (const auto& e : expected) {
                SCOPED_TRACE(e.element == 0 ? "waist" : "left ankle");
                const Eigen::Vector3d p = e.position;
                const Eigen::VectorXd pos = vector(trackers[e.element]["pos"]);
                EXPECT_TRUE(pos.isApprox(Eigen::Vector3d(p.x(), p.z(), -p.y()), 1e-6)) << pos.transpose();
                const Eigen::VectorXd q = vector(trackers[e.element]["q"]);
                const Eigen::Matrix3d published = Eigen::Quaterniond(q(0), q(1), q(2), q(3)).toRotationMatrix();
                EXPECT_TRUE(published.isApprox(VrToWorld().transpose() * e.rotation, 1e-6)) << published;
            }
            // The spine follows the hips with its rest turn, the identity.
            EXPECT_TRUE(server->GetSkeleton().joints.at("spine")->GetLocalPose().GetRotation().isIdentity(1e-6))
                << server->GetSkeleton().joints.at("spine")->GetLocalPose().GetRotation();
        }
    }
}

// A frame whose virtual trackers hold a value that is not finite is not
// sent; standard error says so when it starts and when it ends.
TEST_F(TrackerServerTest, FramesWithPosesThatAreNotFiniteAreNotSent) {
    auto server = MakeServer();
    ConsoleCapture console;
    EXPECT_EQ(scene::Show(1), 1);
    EXPECT_TRUE(listener.Receive(1000));

    server->SetVirtualHeightOffsets(std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_EQ(scene::Show(3), 3);
    server->SetVirtualHeightOffsets(0.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(scene::Show(2), 2);
    EXPECT_FALSE(listener.Receive(100));
    EXPECT_EQ(console.Err(), "virtual tracker pose not finite, publishing paused!\n");

    console.Clear();
    server->SetVirtualHeightOffsets(0.0f, 0.0f);
    EXPECT_EQ(scene::Show(2), 2);
    for (int frame = 0; frame < 2; frame++) {
        const std::optional<std::string> text = listener.Receive(1000);
        ASSERT_TRUE(text) << frame;
        EXPECT_EQ(text->find("null"), std::string::npos) << *text;
    }
    EXPECT_EQ(console.Err(), "virtual tracker poses finite again, publishing resumed!\n");
}

// ---- Threads and shutdown -------------------------------------------------

// Datagrams pour in while frames run, while Run stops and while the server
// is destroyed; the receive thread must be gone before the trackers are.
TEST_F(TrackerServerTest, ShutdownWhileDatagramsFlood) {
    options.headlessFrames = 300;
    auto server = MakeServer();
    const uint16_t port = server->GetListenPort();
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        LoopbackUdp sender;
        const std::vector<uint8_t> datagram = OrientationDatagram(
            {{3, 1, 0, 0, 0}, {4, 0, 1, 0, 0}, {5, 0, 0, 1, 0}, {6, 0, 0, 0, 1}, {7, 1, 0, 0, 0}, {10, 0.5f, 0.5f, 0.5f, 0.5f}});
        while (flooding.load()) {
            sender.SendTo(port, datagram);
            sent++;
        }
    });
    {
        SilencedStdout quiet;
        while (sent.load() < 100)
            std::this_thread::yield();
        // Run's own steps, with a wait for the first handled datagram between
        // them: headless frames are so fast that the loop could otherwise
        // end before the receive thread has taken anything in.
        server->StartThreads();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server->GetTrackers().at(10)->GetOrientationSampleCount() == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(server->GetTrackers().at(10)->GetOrientationSampleCount(), 0u);
        scene::Show();
        server->Stop();
        server.reset();
        // The listen port is free again for any other test to take.
        flooding.store(false);
    }
    flood.join();
    EXPECT_GT(sent.load(), 100);
}

// Where an exception out of the window loop leaves the server: both threads
// started by Run, Stop never reached. Destruction must still end them; the
// VR thread here polls a connected runtime and would otherwise poll forever.
TEST_F(TrackerServerTest, DestroyingARunningServerThatWasNeverStoppedEndsItsThreads) {
    auto server = MakeServer();
    Tracker& headsetTracker = *server->GetTrackers().at(0);
    vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
    pose.poseIsValid = true;
    runtime.SetDevicePose(0, pose);
    SilencedStdout quiet;
    server->StartThreads();
    while (headsetTracker.GetDevicePoseSampleCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    server.reset();  // returns only once both threads are joined
    EXPECT_EQ(spdlog::get("async_file_logger"), nullptr);
}

// Without Run there is no thread to wait for: the VR thread, whose retry
// pause would hold up a join, never asked the runtime for anything.
TEST_F(TrackerServerTest, StopIsIdempotentAndDestructionWithoutRunStartsNothing) {
    auto server = MakeServer();
    server->Stop();
    server->Stop();
    EXPECT_TRUE(server->IsStopRequested());
    server.reset();
    EXPECT_EQ(runtime.GetCallLog().initCalls, 0);
    EXPECT_EQ(spdlog::get("async_file_logger"), nullptr);
}

}  // namespace
