// TrackerServer: construction, run and shutdown, the two thread bodies and
// the calibration actions. The per-frame callback is in
// tracker_server_frame.cpp.

#include "tracking/tracker_server.h"

#include "console/end_process.h"

#include <cstdlib>
#include <iostream>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "vr_runtime/absent_runtime.h"
#include "tracking/body_heading.h"
#include "body/box_mesh.h"
#include "tracking/headset_poller.h"
#include "body/obj_mesh.h"
#include "tracking/orientation_message.h"
#include "tracking/publisher.h"
#include "tracking/scene_transform.h"
#include "scene_window/scene_window.h"
#include "tracking/subscriber.h"
#include "tracking/tracker_calibration.h"
#include "tracking/tracker_slots.h"
#include "tracking/trackers_panel.h"

static const char* const kLoggerName = "async_file_logger";
static const int kReceiveBufferSize = 1024;

TrackerServerOptions::TrackerServerOptions()
    : listenPort(30068),
      publishAddress("127.0.0.1"),
      publishPort(30030),
      vrRuntime(vrrt::MakeAbsentRuntime()),
      headlessWindow(false),
      headlessFrames(1),
      headsetMeshPath("./assets/generic_hmd.obj"),
      logPath("./log.txt") {}



TrackerServer::TrackerServer(const nlohmann::json& humanModel) : TrackerServer(humanModel, TrackerServerOptions()) {}

TrackerServer::TrackerServer(const nlohmann::json& humanModel, const TrackerServerOptions& serverOptions)
    : options(serverOptions) {
    // A stop part-way through leaves a registered logger and an open window
    // behind unless they are released here; the destructor does not run for
    // an object whose constructor threw.
    try {
        Construct(humanModel);
    } catch (...) {
        ReleaseEverything();
        throw;
    }
}

TrackerServer::~TrackerServer() {
    // Also when Run left by an exception: without Stop the joins below
    // would wait for threads that were never told to end.
    Stop();
    ReleaseEverything();
}

void TrackerServer::Construct(const nlohmann::json& humanModel) {
    CreateLogger();
    CreateSkeletonAndTrackers(humanModel);
    OpenWindow();
    RegisterBoneMeshes();
    scene::SetUserCallback([this] { OnFrame(); });
    CreateTransport();
    vrToWorld << 1, 0, 0,
                 0, 0, -1,
                 0, 1, 0;
    SetTrackerOffsets();
    bodyTrackerIds = {3, 6, 7, 10, 4, 5};
    CreateBoxMesh(boxVertices, boxFaces, 0.02f, 0.035f, 0.041f);
    RegisterTrackerBoxes();
    LoadHeadsetMesh();
}

void TrackerServer::CreateLogger() {
    if (spdlog::get(kLoggerName) != nullptr)
        throw TrackerServerStartupError("A logger named \"async_file_logger\" is already registered; one tracker server per process!", kStartupFailureStatus);
    try {
        logger = spdlog::basic_logger_mt<spdlog::async_factory_nonblock>(kLoggerName, options.logPath, true);
    } catch (const spdlog::spdlog_ex& e) {
        throw TrackerServerStartupError(std::string("Failed to open the log file ") + options.logPath + ": " + e.what(), kStartupFailureStatus);
    }
    ownsRegisteredLogger = true;
    logger->set_pattern("%v");
    // The logger writes on its own thread, which exit would not wait for.
    // Shutting spdlog down drains the queue and joins that thread. Our
    // reference goes only after that join: queued messages hold the logger
    // too, and the last holder must not be the worker, whose release happens
    // inside the spdlog library where ThreadSanitizer cannot see it.
    loggerRelease = AddEndProcessRelease([this] {
        logger->flush();
        spdlog::shutdown();
        logger.reset();
    });
}

void TrackerServer::CreateSkeletonAndTrackers(const nlohmann::json& humanModel) {
    skeleton = std::make_shared<Skeleton>(humanModel);
    std::cout << "skeleton created!\n";

    for (const auto& [slotId, roleName] : TrackerRoleNames)
        trackers[slotId] = std::make_shared<Tracker>(roleName);
    for (const auto& [slotId, jointName] : TrackerJointNames) {
        const auto joint = skeleton->joints.find(jointName);
        if (joint != skeleton->joints.end())
            trackers[slotId]->SetBindingJoint(joint->second);
    }
}

void TrackerServer::OpenWindow() {
    scene::Options& windowOptions = scene::GetOptions();
    windowOptions.title = "Brastel Studio";
    windowOptions.supersampling = 4;
    windowOptions.ownPanels = false;
    windowOptions.userCallbackWindow = false;
    windowOptions.up = scene::UpDirection::Z;
    windowOptions.headless = options.headlessWindow;
    windowOptions.headlessFrames = options.headlessFrames;
    if (!scene::Init())
        throw TrackerServerStartupError("Failed to open the 3D window!", scene::kNoWindowExitCode);
    windowOpened = true;
    scene::LookAt(glm::vec3(3.0f, 0.0f, 2.0f), glm::vec3(0.0f, 0.0f, 1.0f), false);
}

void TrackerServer::RegisterBoneMeshes() {
    for (const std::shared_ptr<Bone>& bone : skeleton->bones) {
        scene::SurfaceMesh* mesh = scene::RegisterSurfaceMesh(bone->name, bone->vertices, bone->faces);
        if (mesh != nullptr)
            mesh->SetTransform(ToGlmMatrix(bone->parent->GetGlobalPose().GetTransform()));
    }
}

void TrackerServer::CreateTransport() {
    // The socket is bound here, so datagrams queue in the system from now
    // on, even though nothing reads them before Run.
    subscriber = std::make_shared<Subscriber>(options.listenPort, kReceiveBufferSize);
    subscriber->SetCallback([this](const char* data, int length) { OnMessage(data, length); });
    publisher = std::make_shared<Publisher>(options.publishAddress, options.publishPort);
}

void TrackerServer::SetTrackerOffsets() {
    // The leg offsets are measured from the rest pose of the left leg; a
    // skeleton without it leaves nothing to measure them from.
    for (const char* jointName : {"left_hip", "left_knee", "left_ankle"}) {
        if (skeleton->joints.find(jointName) == skeleton->joints.end())
            throw TrackerServerStartupError(std::string("The skeleton has no joint \"") + jointName + "\"; cannot place the leg trackers!", kStartupFailureStatus);
    }
    const Eigen::Vector3d leftHip = skeleton->joints.at("left_hip")->GetGlobalPose().GetTranslation();
    const Eigen::Vector3d leftKnee = skeleton->joints.at("left_knee")->GetGlobalPose().GetTranslation();
    const Eigen::Vector3d leftAnkle = skeleton->joints.at("left_ankle")->GetGlobalPose().GetTranslation();

    Eigen::Matrix3d headsetInHead;
    headsetInHead << 0, 0, -1,
                     -1, 0, 0,
                     0, 1, 0;
    const Pose T_head_hmd(headsetInHead, Eigen::Vector3d(0.15, 0.0, 0.12));
    trackers.at(0)->SetOffset(T_head_hmd);

    Pose ankleOffset;
    ankleOffset.SetTranslation(leftAnkle - leftKnee + Eigen::Vector3d(0.03, 0.0, 0.0));
    trackers.at(6)->SetOffset(ankleOffset);
    trackers.at(7)->SetOffset(ankleOffset);

    Pose legOffset;
    legOffset.SetTranslation(leftKnee - leftHip + Eigen::Vector3d(0.06, 0.0, 0.1));
    trackers.at(4)->SetOffset(legOffset);
    trackers.at(5)->SetOffset(legOffset);

    Pose waistOffset;
    waistOffset.SetTranslation(Eigen::Vector3d(0.06, 0.0, 0.0));
    trackers.at(3)->SetOffset(waistOffset);

    Pose chestOffset;
    chestOffset.SetTranslation(Eigen::Vector3d(0.06, 0.0, 0.05));
    trackers.at(10)->SetOffset(chestOffset);

    std::cout << "T_head_hmd:\n" << trackers.at(0)->GetOffset().GetTransform() << "\n";
}

void TrackerServer::RegisterTrackerBoxes() {
    for (int slotId : bodyTrackerIds) {
        const Tracker& tracker = *trackers.at(slotId);
        // Without a joint there is nowhere to draw the box or to publish the
        // tracker from; every frame skips it.
        if (tracker.GetBindingJoint() == nullptr) {
            std::cerr << tracker.name << ", no binding joint \"" << TrackerJointNames.at(slotId) << "\" in the skeleton: no box, not published!\n";
            continue;
        }
        scene::RegisterSurfaceMesh(tracker.name, boxVertices, boxFaces);
    }
}

void TrackerServer::LoadHeadsetMesh() {
    VertexMatrix vertices;
    FaceMatrix faces;
    if (!LoadObjMesh(options.headsetMeshPath, vertices, faces)) {
        logger->info("Failed to load hmd obj");
        EndProcess(std::cerr, "", -1);
    }
    scene::SurfaceMesh* mesh = scene::RegisterSurfaceMesh("Hmd", vertices, faces);
    if (mesh != nullptr)
        mesh->Translate(glm::vec3(0.0f, 2.0f, 0.0f));
}

void TrackerServer::Run() {
    subscriber->Start();
    vrThread = std::make_unique<std::thread>(&TrackerServer::VrLoop, this);
    scene::Show();
    Stop();
}

void TrackerServer::Stop() {
    if (subscriber != nullptr)
        subscriber->Stop();
    stopRequested.exchange(true);
}

void TrackerServer::ReleaseEverything() {
    // Both threads end before anything they use goes: the VR thread reads
    // the trackers and the flags, the receive thread the trackers. They only
    // exist once Run has started them, and the destructor has stopped them
    // by then.
    if (vrThread != nullptr) {
        if (vrThread->joinable())
            vrThread->join();
        vrThread.reset();
    }
    if (subscriber != nullptr) {
        subscriber->Close();
        subscriber.reset();
    }
    // The window's callback points at this server.
    if (windowOpened) {
        scene::Shutdown();
        windowOpened = false;
    }
    boxFaces.resize(0, 3);
    boxVertices.resize(0, 3);
    // Queued messages hold the logger themselves, so nothing is lost here;
    // a flush would only queue one more.
    if (loggerRelease != 0) {
        RemoveEndProcessRelease(loggerRelease);
        loggerRelease = 0;
    }
    logger.reset();
    // Frees the name for a later server in the same process (tests build
    // several, one after the other).
    if (ownsRegisteredLogger) {
        spdlog::drop(kLoggerName);
        ownsRegisteredLogger = false;
    }
    bodyTrackerIds.clear();
    skeleton.reset();
    sPoseOrientations.clear();
    tPoseOrientations.clear();
    trackers.clear();
    publisher.reset();
}

void TrackerServer::OnMessage(const char* data, int length) {
    if (length <= 0)
        return;
    HandleDatagram(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length), trackers);
}

void TrackerServer::VrLoop() {
    HeadsetPoller poller(options.vrRuntime, trackers.at(0), vrToWorld, tPoseRequested, stopRequested);
    poller.Run();
}

void TrackerServer::SetTPose() {
    tPoseRequested.store(false);
    std::cout << "Set T-Pose!\n";
    RecordOrientations(tPoseOrientations);
    UpdateBodyHeading(*trackers.at(0), R_W_body);
    tPoseSet = true;
}

void TrackerServer::SetSPose() {
    std::cout << "Set S-Pose!\n";
    RecordOrientations(sPoseOrientations);
    sPoseSet = true;
}

void TrackerServer::RecordOrientations(OrientationSnapshot& target) {
    ::RecordOrientations(trackers, target);
}

bool TrackerServer::Calibrate() {
    if (!tPoseSet || !sPoseSet)
        return false;
    CalibrateTrackerOffsets(trackers, tPoseOrientations, sPoseOrientations);
    calibrated = true;
    return true;
}

void TrackerServer::FocusOnPlayer() {
    const Eigen::Vector3d rootPosition = skeleton->root->GetGlobalPose().GetTranslation();
    std::cout << RootPositionLine(rootPosition);
    const FocusView view = FocusOnPlayerView(rootPosition);
    scene::LookAt(glm::vec3(view.cameraLocation.x(), view.cameraLocation.y(), view.cameraLocation.z()),
                  glm::vec3(view.target.x(), view.target.y(), view.target.z()), false);
}
