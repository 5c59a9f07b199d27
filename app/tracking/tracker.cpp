#include "tracking/tracker.h"

#include <iostream>

#include "console/console_text.h"
#include "tracking/clock.h"

Tracker::Tracker(std::string trackerName) : name(std::move(trackerName)) {}

template <typename Sample>
void Tracker::PushSample(std::deque<Sample>& queue, const Sample& sample, double time) {
    // lastSampleTime goes first and active last, so a reader that sees the
    // tracker active also sees the time of the sample that made it so.
    lastSampleTime.store(time);
    {
        std::lock_guard<std::mutex> lock(sampleMutex);
        queue.push_back(sample);
        if (queue.size() > kMaxSamples)
            queue.pop_front();
        UpdateRateLocked();
    }
    active.store(true);
}

void Tracker::PushDevicePose(const DevicePoseSample& sample) { PushSample(devicePoseSamples, sample, sample.time); }

void Tracker::PushOrientation(const OrientationSample& sample) {
    // A fresh reading rather than sample.time: the caller took that a moment
    // earlier, and activity should count from the push itself.
    PushSample(orientationSamples, sample, NowSeconds());
}

void Tracker::PushImuData(const ImuData& sample) {
    // Tracker sets hand raw inertial samples here; no filter consumes them yet.
    (void)sample;
}

void Tracker::UpdateRateLocked() {
    const double t = lastSampleTime.load();
    // The first sample after a timeout opens a new window, so a rate never
    // spans a gap in which the device was gone.
    if (!active.load()) {
        rateWindowStart = t;
        fps = 0;
        sampleCount = 0;
    }
    sampleCount += 1;
    const double elapsed = t - rateWindowStart;
    if (elapsed >= 1.0) {
        fps = static_cast<int>(static_cast<double>(sampleCount) / elapsed);
        rateWindowStart = t;
        sampleCount = 0;
    }
}

bool Tracker::GetLatestDevicePose(DevicePoseSample& out) const {
    std::lock_guard<std::mutex> lock(sampleMutex);
    if (devicePoseSamples.empty())
        return false;
    out = devicePoseSamples.back();
    return true;
}

bool Tracker::GetLatestOrientation(OrientationSample& out) const {
    std::lock_guard<std::mutex> lock(sampleMutex);
    if (orientationSamples.empty())
        return false;
    out = orientationSamples.back();
    return true;
}

size_t Tracker::GetDevicePoseSampleCount() const {
    std::lock_guard<std::mutex> lock(sampleMutex);
    return devicePoseSamples.size();
}

size_t Tracker::GetOrientationSampleCount() const {
    std::lock_guard<std::mutex> lock(sampleMutex);
    return orientationSamples.size();
}

void Tracker::SetStatus(const TrackerStatus& newStatus) {
    std::lock_guard<std::mutex> lock(sampleMutex);
    status = newStatus;
}

TrackerStatus Tracker::GetStatus() const {
    std::lock_guard<std::mutex> lock(sampleMutex);
    return status;
}

bool Tracker::IsActive() {
    if (active.load() && NowSeconds() - lastSampleTime.load() > 1.0)
        active.store(false);
    return active.load();
}

int Tracker::GetFps() const {
    std::lock_guard<std::mutex> lock(sampleMutex);
    return active.load() ? fps : 0;
}

void Tracker::SetBindingJoint(std::shared_ptr<Joint> joint) { bindingJoint = std::move(joint); }

std::shared_ptr<Joint> Tracker::GetBindingJoint() const { return bindingJoint; }

void Tracker::SetOffset(const Pose& newOffset) {
    // A plain copy keeps both the matrix and the quaternion exactly as given.
    offset = newOffset;
}

Pose Tracker::GetOffset() const { return offset; }

void Tracker::Print() const {
    // Without a joint there is no name to show; print an empty one rather
    // than dereference null.
    const std::string jointName = bindingJoint ? bindingJoint->GetName() : std::string();
    WriteWholeFlushed(std::cout, "tracker name: ", name, ", binding joint: ", jointName, "\n");
}
