#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "body/imu_data.h"
#include "body/joint.h"
#include "body/pose.h"
#include "tracking/tracker_samples.h"

// One tracked device slot. Two producer threads push samples (the VR
// polling thread into slot 0, the UDP thread into any slot) while the main
// thread reads the newest ones, so everything a push touches is either under
// sampleMutex or atomic.
class Tracker {
public:
    static constexpr size_t kMaxSamples = 1000;

    explicit Tracker(std::string trackerName);

    void PushDevicePose(const DevicePoseSample& sample);
    void PushOrientation(const OrientationSample& sample);
    void PushImuData(const ImuData& sample);

    bool GetLatestDevicePose(DevicePoseSample& out) const;
    bool GetLatestOrientation(OrientationSample& out) const;
    // How many samples the bounded histories hold now.
    size_t GetDevicePoseSampleCount() const;
    size_t GetOrientationSampleCount() const;

    void SetStatus(const TrackerStatus& newStatus);
    TrackerStatus GetStatus() const;

    bool IsActive();
    int GetFps() const;

    void SetBindingJoint(std::shared_ptr<Joint> joint);
    std::shared_ptr<Joint> GetBindingJoint() const;
    void SetOffset(const Pose& newOffset);
    Pose GetOffset() const;

    void Print() const;

    // Never changes after construction, so any thread may read it.
    const std::string name;

private:
    // Both kinds of sample share one rate window and one activity flag.
    template <typename Sample>
    void PushSample(std::deque<Sample>& queue, const Sample& sample, double time);
    // Caller holds sampleMutex.
    void UpdateRateLocked();

    std::shared_ptr<Joint> bindingJoint;
    Pose offset;
    std::deque<OrientationSample> orientationSamples;
    std::deque<DevicePoseSample> devicePoseSamples;
    mutable std::mutex sampleMutex;
    std::atomic<double> lastSampleTime{0.0};
    TrackerStatus status;
    std::atomic<bool> active{false};
    int fps = 0;
    int sampleCount = 0;
    double rateWindowStart = 0.0;
};

// Slot id to tracker. Complete before any producer thread starts and never
// changed afterwards, so the producers read it without a lock.
using TrackerMap = std::map<int, std::shared_ptr<Tracker>>;
