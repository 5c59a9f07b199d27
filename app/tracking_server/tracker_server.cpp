// TrackerServer: construction, run and shutdown, the two thread bodies and
// the calibration actions. The per-frame callback is in
// tracker_server_frame.cpp.

#include "tracking_server/tracker_server.h"

#include <iostream>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "body/box_mesh.h"
#include "body/obj_mesh.h"
#include "console/console_text.h"
#include "console/end_process.h"
#include "scene_window/scene_window.h"
#include "tracking/orientation_message.h"
#include "tracking/slot_offset.h"
#include "tracking/tracker_slots.h"
#include "tracking_server/headset_poller.h"
#include "tracking_server/publisher.h"
#include "tracking_server/scene_transform.h"
#include "tracking_server/subscriber.h"
#include "tracking_server/trackers_panel.h"
#include "vr_runtime/absent_runtime.h"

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
      logPath("./log.txt"),
      humanModelSource("skeleton config") {}

TrackerServer::TrackerServer(const nlohmann::json& humanModel) : TrackerServer(humanModel, TrackerServerOptions()) {}

TrackerServer::TrackerServer(const nlohmann::json& humanModel, const TrackerServerOptions& serverOptions)
    : options(serverOptions) {
    // An error raised part-way through (the skeleton reader's, on a
    // malformed document) leaves a registered logger and an open window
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
    bodyTrackerIds = BoxSlotIds();
    CreateBoxMesh(boxVertices, boxFaces, 0.02f, 0.035f, 0.041f);
    RegisterTrackerBoxes();
    LoadHeadsetMesh();
}

void TrackerServer::CreateLogger() {
    if (spdlog::get(kLoggerName) != nullptr)
        EndProcess(std::cerr, "A logger named \"async_file_logger\" is already registered; one tracker server per process!\n", kStartupFailureStatus);
    try {
        logger = spdlog::basic_logger_mt<spdlog::async_factory_nonblock>(kLoggerName, options.logPath, true);
    } catch (const spdlog::spdlog_ex& e) {
        EndProcess(std::cerr, std::string("Failed to open the log file ") + options.logPath + ": " + e.what() + "\n", kStartupFailureStatus);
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
    skeleton = std::make_shared<Skeleton>(humanModel, options.humanModelSource);
    std::cout << "skeleton created!\n";

    for (const TrackerSlot& slot : TrackerSlots())
        trackers[slot.id] = std::make_shared<Tracker>(slot.roleName);
    for (const TrackerSlot& slot : TrackerSlots()) {
        const auto joint = skeleton->joints.find(slot.jointName);
        if (joint != skeleton->joints.end())
            trackers[slot.id]->SetBindingJoint(joint->second);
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
        EndProcess(std::cerr, "Failed to open the 3D window!\n", scene::kNoWindowExitCode);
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
            EndProcess(std::cerr, std::string("The skeleton has no joint \"") + jointName + "\"; cannot place the leg trackers!\n", kStartupFailureStatus);
    }
    LegRestPositions leftLeg;
    leftLeg.hip = skeleton->joints.at("left_hip")->GetGlobalPose().GetTranslation();
    leftLeg.knee = skeleton->joints.at("left_knee")->GetGlobalPose().GetTranslation();
    leftLeg.ankle = skeleton->joints.at("left_ankle")->GetGlobalPose().GetTranslation();

    for (const TrackerSlot& slot : TrackerSlots()) {
        if (slot.offset != SlotOffset::Identity)
            trackers.at(slot.id)->SetOffset(InitialSlotOffset(slot, leftLeg));
    }

    WriteWhole(std::cout, "T_head_hmd:\n", trackers.at(HeadsetSlotId())->GetOffset().GetTransform(), "\n");
}

void TrackerServer::RegisterTrackerBoxes() {
    for (int slotId : bodyTrackerIds) {
        const Tracker& tracker = *trackers.at(slotId);
        // Without a joint there is nowhere to draw the box or to publish the
        // tracker from; every frame skips it.
        if (tracker.GetBindingJoint() == nullptr) {
            WriteWhole(std::cerr, tracker.name, ", no binding joint \"", TrackerJointNames.at(slotId),
                       "\" in the skeleton: no box, not published!\n");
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
    StartThreads();
    scene::Show();
    Stop();
}

void TrackerServer::StartThreads() {
    subscriber->Start();
    vrThread = std::make_unique<std::thread>(&TrackerServer::VrLoop, this);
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
    calibration = Calibration();
    trackers.clear();
    publisher.reset();
}

void TrackerServer::OnMessage(const char* data, int length) {
    if (length <= 0)
        return;
    HandleDatagram(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length), trackers);
}

void TrackerServer::VrLoop() {
    HeadsetPoller poller(options.vrRuntime, trackers.at(HeadsetSlotId()), vrToWorld, tPoseRequested, stopRequested);
    poller.Run();
}

void TrackerServer::SetTPose() {
    tPoseRequested.store(false);
    calibration.SetTPose(trackers);
}

void TrackerServer::SetSPose() { calibration.SetSPose(trackers); }

bool TrackerServer::Calibrate() { return calibration.Calibrate(trackers); }

void TrackerServer::SetVirtualHeightOffsets(float hip, float ankle) {
    virtualHipOffset = hip;
    virtualAnkleOffset = ankle;
}

uint16_t TrackerServer::GetListenPort() const { return subscriber->GetLocalPort(); }

void TrackerServer::FocusOnPlayer() {
    const Eigen::Vector3d rootPosition = skeleton->root->GetGlobalPose().GetTranslation();
    std::cout << RootPositionLine(rootPosition);
    const FocusView view = FocusOnPlayerView(rootPosition);
    scene::LookAt(glm::vec3(view.cameraLocation.x(), view.cameraLocation.y(), view.cameraLocation.z()),
                  glm::vec3(view.target.x(), view.target.y(), view.target.z()), false);
}
