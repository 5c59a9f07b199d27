#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "body/mesh_types.h"
#include "tracking/orientation_snapshot.h"
#include "body/skeleton.h"
#include "tracking/tracker.h"
#include "tracking/tracker_samples.h"
#include "tracking/virtual_tracker_message.h"
#include "vr_runtime/vr_runtime.h"

namespace spdlog {
class logger;
}

class Publisher;
class Subscriber;

// Where the server listens, where it publishes, which VR runtime it polls and
// what kind of window it opens. The defaults are the program's; tests swap in
// a port of their own, the scripted runtime and the headless window.
struct TrackerServerOptions {
    TrackerServerOptions();

    uint16_t listenPort;           // 0 binds any free port
    std::string publishAddress;
    uint16_t publishPort;
    vrrt::Runtime vrRuntime;
    bool headlessWindow;           // no window, no GL: Run shows headlessFrames frames
    int headlessFrames;
    std::string headsetMeshPath;
    std::string logPath;
};

// Start-up cannot go on, but the process may end in order: main reports the
// message and returns exitStatus.
class TrackerServerStartupError : public std::runtime_error {
public:
    TrackerServerStartupError(const std::string& message, int status) : std::runtime_error(message), exitStatus(status) {}
    int exitStatus;
};

// The orderly start-up stops that carry no code of their own.
constexpr int kStartupFailureStatus = 2;

// The tracking server: skeleton, tracker slots, UDP in and out, VR polling,
// calibration and the 3D window's scene. One per process.
//
// Threads: the constructor and Run's window loop (with OnFrame) run on the
// main thread; Run adds the UDP receive thread (OnMessage) and the VR polling
// thread (VrLoop). Those two only touch `trackers` (each Tracker locks
// itself), `vrToWorld` and the atomics; everything else belongs to the main
// thread. Members are public, like Skeleton's, so tests can look inside.
class TrackerServer {
public:
    explicit TrackerServer(const nlohmann::json& humanModel);
    TrackerServer(const nlohmann::json& humanModel, const TrackerServerOptions& options);
    ~TrackerServer();
    TrackerServer(const TrackerServer&) = delete;
    TrackerServer& operator=(const TrackerServer&) = delete;

    void Run();
    void Stop();

    // Thread bodies and the per-frame callback.
    void OnMessage(const char* data, int length);
    void VrLoop();
    void OnFrame();

    // Calibration.
    void SetTPose();
    void SetSPose();
    void RecordOrientations(OrientationSnapshot& target);
    bool Calibrate();
    void FocusOnPlayer();

    std::shared_ptr<Subscriber> subscriber;
    std::shared_ptr<Publisher> publisher;
    Eigen::Matrix3d vrToWorld = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d R_W_body = Eigen::Matrix3d::Identity();
    std::unique_ptr<std::thread> vrThread;
    TrackerMap trackers;
    OrientationSnapshot tPoseOrientations;
    OrientationSnapshot sPoseOrientations;
    bool tPoseSet = false;
    bool sPoseSet = false;
    std::shared_ptr<Skeleton> skeleton;
    std::vector<int> bodyTrackerIds;
    bool calibrated = false;
    std::atomic<bool> stopRequested{false};
    std::shared_ptr<spdlog::logger> logger;
    VertexMatrix boxVertices;
    FaceMatrix boxFaces;
    std::atomic<bool> tPoseRequested{false};
    float virtualHipOffset = 0.0f;
    float virtualAnkleOffset = 0.0f;

private:
    void Construct(const nlohmann::json& humanModel);
    void CreateLogger();
    void CreateSkeletonAndTrackers(const nlohmann::json& humanModel);
    void OpenWindow();
    void RegisterBoneMeshes();
    void CreateTransport();
    void SetTrackerOffsets();
    void RegisterTrackerBoxes();
    void LoadHeadsetMesh();
    void ReleaseEverything();

    // OnFrame's steps (tracker_server_frame.cpp).
    void PlaceHeadsetMesh(const std::optional<DevicePoseSample>& headset);
    void PlaceBoneMeshes();
    void PlaceBoxesAndBuildMessage(nlohmann::json& message);
    void PublishMessage(const nlohmann::json& message);
    void DrawPanel();

    TrackerServerOptions options;
    VirtualTrackerPublishGate publishGate;  // main thread only
    bool windowOpened = false;
    bool ownsRegisteredLogger = false;
    int loggerRelease = 0;  // EndProcess handle that drains the log file
};
