#include "tracking_server/headset_poller.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>
#include <utility>

#include "console/console_text.h"
#include "tracking/clock.h"

static constexpr double kTPoseAxisThreshold = 0.9;
static constexpr double kTPoseHoldSeconds = 3.0;
static constexpr int kHoldAxisA = 1;
static constexpr int kHoldAxisB = 2;
static constexpr std::chrono::milliseconds kInitRetryPause(1000);
static constexpr std::chrono::milliseconds kPollPause(5);

// NowSeconds() holds whole microseconds scaled by 1e-6; rounding back gives
// that whole number exactly, for the steady clock and the test clock alike.
static int64_t NowMicros() {
    return static_cast<int64_t>(std::llround(NowSeconds() * 1e6));
}

HeadsetPoller::HeadsetPoller(vrrt::Runtime vrRuntime, std::shared_ptr<Tracker> headset, const Eigen::Matrix3d& toWorld,
                             std::atomic<bool>& tPoseRequestedFlag, const std::atomic<bool>& stopRequestedFlag)
    : runtime(vrRuntime),
      headsetTracker(std::move(headset)),
      vrToWorld(toWorld),
      tPoseRequested(tPoseRequestedFlag),
      stopRequested(stopRequestedFlag) {
    for (vrrt::DevicePose& pose : devicePoses)
        pose = vrrt::MakeEmptyDevicePose();
}

bool HeadsetPoller::TryInitialise() {
    vrrt::InitError error = vrrt::InitError::None;
    vrSystem = runtime.Init(&error, vrrt::ApplicationType::Background);
    if (error != vrrt::InitError::None || !vrSystem.IsValid()) {
        vrSystem = vrrt::System();
        WriteWhole(std::cerr, "VR init failed: ", vrrt::InitErrorAsSymbol(error), "\n");
        return false;
    }
    std::cout << "VR init success!\n";
    leftControllerIndex = -1;
    otherControllerIndex = -1;
    holdStartMicros = NowMicros();
    armed = true;
    return true;
}

void HeadsetPoller::PollOnce() {
    if (!vrSystem.IsValid())
        return;
    vrSystem.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, devicePoses,
                                             vrrt::kMaxDeviceCount);
    const double passTime = NowSeconds();
    PushHeadsetSample(passTime);
    if (leftControllerIndex == -1 || otherControllerIndex == -1)
        FindControllers();
    UpdateHoldDetector();
}

void HeadsetPoller::Run() {
    for (;;) {
        if (TryInitialise())
            break;
        std::this_thread::sleep_for(kInitRetryPause);
        if (stopRequested.load())
            return;
    }
    for (;;) {
        PollOnce();
        std::this_thread::sleep_for(kPollPause);
        if (stopRequested.load())
            break;
    }
    headsetTracker.reset();
}

void HeadsetPoller::PushHeadsetSample(double passTime) {
    const vrrt::DevicePose& pose = devicePoses[vrrt::kHeadsetDeviceIndex];
    if (!pose.poseIsValid || headsetTracker == nullptr)
        return;
    Eigen::Matrix3d rotation;
    Eigen::Vector3d position;
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            rotation(row, col) = static_cast<double>(pose.deviceToAbsoluteTracking[row][col]);
        position(row) = static_cast<double>(pose.deviceToAbsoluteTracking[row][3]);
    }
    // The root is placed from the head every frame, so one pose that is not
    // finite would leave the skeleton nowhere for good.
    if (!rotation.allFinite() || !position.allFinite())
        return;
    // Only the coordinates move into the world frame; the headset's own axes
    // stay as the runtime gives them, which is what the head offset expects.
    DevicePoseSample sample;
    sample.time = passTime;
    sample.rotation = vrToWorld * rotation;
    sample.position = vrToWorld * position;
    headsetTracker->PushDevicePose(sample);
}

void HeadsetPoller::FindControllers() {
    // A later index overwrites an earlier one, so with several left-hand
    // controllers the highest index wins.
    for (int deviceIndex = 0; deviceIndex < vrrt::kMaxDeviceCount; deviceIndex++) {
        if (!devicePoses[deviceIndex].deviceIsConnected)
            continue;
        if (vrSystem.GetTrackedDeviceClass(deviceIndex) != vrrt::DeviceClass::Controller)
            continue;
        if (vrSystem.GetControllerRoleForTrackedDeviceIndex(deviceIndex) == vrrt::ControllerRole::LeftHand)
            leftControllerIndex = deviceIndex;
        else
            otherControllerIndex = deviceIndex;
    }
}

void HeadsetPoller::UpdateHoldDetector() {
    // An unreadable state, or no usable left controller, reads as both axes
    // at rest, which keeps releasing the hold. Index 0 is the headset's, so a
    // "left controller" there is never trusted.
    float a = 0.0f;
    float b = 0.0f;
    vrrt::ControllerState state{};
    if (leftControllerIndex > 0 && vrSystem.GetControllerState(leftControllerIndex, &state)) {
        a = state.axes[kHoldAxisA].x;
        b = state.axes[kHoldAxisB].x;
    }

    // Compared as doubles: the float nearest 0.9 lies just below it and so
    // counts as released. Written as "not both held" so that a NaN from a
    // confused runtime releases rather than holds.
    const bool bothHeld = static_cast<double>(a) >= kTPoseAxisThreshold && static_cast<double>(b) >= kTPoseAxisThreshold;
    if (!bothHeld) {
        holdStartMicros = NowMicros();
        armed = true;
    }

    const int64_t heldMicros = NowMicros() - holdStartMicros;
    const double heldSeconds = static_cast<double>(heldMicros) / 1e6;
    if (heldSeconds > kTPoseHoldSeconds && armed) {
        holdStartMicros = NowMicros();
        armed = false;
        tPoseRequested.exchange(true);
    }
}
