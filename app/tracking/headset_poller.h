#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <Eigen/Core>

#include "tracking/tracker.h"
#include "vr_runtime/vr_runtime.h"

// The body of the server's VR polling thread: it connects to the VR runtime
// as a background application, then feeds the headset's pose into tracker
// slot 0 and turns a long hold of the left controller's two axes into a
// T-pose request.
//
// Split into one initialisation attempt and one polling pass so a test can
// step it with the test clock; Run() is the loop the server's thread runs,
// with its real pauses. Every time it takes comes from NowSeconds().
//
// Shares only the headset tracker (which locks itself) and the two atomics
// with other threads; everything else here belongs to the polling thread.
class HeadsetPoller {
public:
    HeadsetPoller(vrrt::Runtime runtime, std::shared_ptr<Tracker> headsetTracker, const Eigen::Matrix3d& vrToWorld,
                  std::atomic<bool>& tPoseRequested, const std::atomic<bool>& stopRequested);

    // One initialisation attempt. On failure the error's symbol goes to
    // standard error; on success the controller search and the hold detector
    // start afresh, a hold already in progress counting from now.
    bool TryInitialise();

    // One polling pass: headset sample, controller search, hold detector.
    // Before a successful initialisation it reads no device and does nothing.
    void PollOnce();

    // Retries initialisation once a second, then polls every 5 ms. Reads
    // stopRequested only after a pause, so it returns within one pause (and
    // the attempt or pass before it) of a stop.
    void Run();

private:
    void PushHeadsetSample(double passTime);
    void FindControllers();
    void UpdateHoldDetector();

    vrrt::Runtime runtime;
    vrrt::System vrSystem;
    vrrt::DevicePose devicePoses[vrrt::kMaxDeviceCount];
    std::shared_ptr<Tracker> headsetTracker;
    Eigen::Matrix3d vrToWorld;
    std::atomic<bool>& tPoseRequested;
    const std::atomic<bool>& stopRequested;

    int leftControllerIndex = -1;
    int otherControllerIndex = -1;
    // Whole microseconds of NowSeconds(), so the "more than 3 s" test is an
    // exact integer comparison however the clock's doubles round.
    int64_t holdStartMicros = 0;
    bool armed = true;
};
