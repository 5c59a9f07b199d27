#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "body/mesh_types.h"
#include "tracking/calibration.h"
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
    std::string humanModelSource;  // the template the model came from, named in its errors
};

// The start-up stops that carry no code of their own (a file that cannot be
// opened or read, a value of the wrong type, a second server in one
// process): apart from 1 (socket failures), 3 (no window) and 255 (skeleton
// and headset-mesh failures), so a script can tell them from those.
constexpr int kStartupFailureStatus = 2;

// The tracking server: skeleton, tracker slots, UDP in and out, VR polling,
// calibration and the 3D window's scene. One per process.
//
// Threads: the constructor and Run's window loop (with OnFrame) run on the
// main thread; Run adds the UDP receive thread (OnMessage) and the VR polling
// thread (VrLoop). Those two only touch `trackers` (each Tracker locks
// itself), `vrToWorld` and the atomics; everything else belongs to the main
// thread.
class TrackerServer {
public:
    explicit TrackerServer(const nlohmann::json& humanModel);
    TrackerServer(const nlohmann::json& humanModel, const TrackerServerOptions& options);
    ~TrackerServer();
    TrackerServer(const TrackerServer&) = delete;
    TrackerServer& operator=(const TrackerServer&) = delete;

    // Starts both threads, runs the window loop until the window closes,
    // then stops.
    void Run();
    // The two threads alone, as Run starts them before the window loop.
    void StartThreads();
    void Stop();
    bool IsStopRequested() const { return stopRequested.load(); }

    // What the receive thread runs for each datagram; a caller on another
    // thread may hand datagrams in the same way.
    void OnMessage(const char* data, int length);

    // The panel's actions, and the VR thread's T-pose request.
    void SetTPose();
    void SetSPose();
    bool Calibrate();
    void FocusOnPlayer();
    void RequestTPose() { tPoseRequested.store(true); }
    bool IsTPoseRequested() const { return tPoseRequested.load(); }
    // The panel's two sliders.
    void SetVirtualHeightOffsets(float hip, float ankle);

    // Slot id to tracker; the map never changes after construction, the
    // trackers lock themselves.
    const TrackerMap& GetTrackers() const { return trackers; }
    const Skeleton& GetSkeleton() const { return *skeleton; }
    Calibration& GetCalibration() { return calibration; }
    const Calibration& GetCalibration() const { return calibration; }
    // OpenVR axes in world axes.
    const Eigen::Matrix3d& GetVrToWorld() const { return vrToWorld; }
    // The slots drawn as boxes, in drawing order.
    const std::vector<int>& GetBodyTrackerIds() const { return bodyTrackerIds; }
    // The port the trackers' datagrams arrive on (the one bound when the
    // options asked for any).
    uint16_t GetListenPort() const;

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

    void VrLoop();

    // The per-frame callback and its steps (tracker_server_frame.cpp).
    void OnFrame();
    void PlaceHeadsetMesh(const std::optional<DevicePoseSample>& headset);
    void SolveAndDriveSkeletonWhenCalibrated(const std::optional<DevicePoseSample>& headset);
    void PlaceBoneMeshes();
    void PlaceBoxesAndBuildMessage(nlohmann::json& message);
    void PublishMessage(const nlohmann::json& message);
    void DrawPanel();

    TrackerServerOptions options;
    std::shared_ptr<Subscriber> subscriber;
    std::shared_ptr<Publisher> publisher;
    Eigen::Matrix3d vrToWorld = Eigen::Matrix3d::Identity();
    std::unique_ptr<std::thread> vrThread;
    TrackerMap trackers;
    Calibration calibration;
    std::shared_ptr<Skeleton> skeleton;
    std::vector<int> bodyTrackerIds;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> tPoseRequested{false};
    std::shared_ptr<spdlog::logger> logger;
    VertexMatrix boxVertices;
    FaceMatrix boxFaces;
    float virtualHipOffset = 0.0f;
    float virtualAnkleOffset = 0.0f;
    VirtualTrackerPublishGate publishGate;  // main thread only
    bool windowOpened = false;
    bool ownsRegisteredLogger = false;
    int loggerRelease = 0;  // EndProcess handle that drains the log file
};
