#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "console_capture.h"
#include "tracking/orientation_message.h"
#include "tracking/tracker_slots.h"

namespace {

TrackerMap& Trackers() {
    static TrackerMap trackers = [] {
        TrackerMap map;
        for (const auto& [id, role] : TrackerRoleNames)
            map[id] = std::make_shared<Tracker>(role);
        return map;
    }();
    return trackers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Millions of console lines would make the console the bottleneck.
    static NullStreamBuffer null;
    std::cout.rdbuf(&null);
    std::cerr.rdbuf(&null);
    Trackers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The subscriber copies each datagram into its own buffer; do the same so
    // a read past the datagram's end lands outside the allocation.
    std::vector<uint8_t> datagram(data, data + size);
    HandleDatagram(datagram.data(), datagram.size(), Trackers());

    // Whatever arrives, every tracker holds a rotation: a quaternion of unit
    // length, and no history grows past its cap.
    for (const auto& [id, tracker] : Trackers()) {
        OrientationSample newest;
        if (tracker->GetLatestOrientation(newest)) {
            const Eigen::Quaterniond& q = newest.orientation;
            const double norm2 = q.w() * q.w() + q.x() * q.x() + q.y() * q.y() + q.z() * q.z();
            if (!(std::fabs(norm2 - 1.0) <= 1e-12))
                __builtin_trap();
        }
        if (tracker->GetOrientationSampleCount() > Tracker::kMaxSamples)
            __builtin_trap();
    }
    return 0;
}
