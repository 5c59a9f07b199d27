#pragma once

// What a tracker holds before anything reached it: no sample, no status,
// no rate. The tracker tests and the tracker set tests both check it.

#include <gtest/gtest.h>

#include "tracking/tracker.h"

inline void ExpectNoSamplesNoStatus(Tracker& tracker) {
    DevicePoseSample pose;
    OrientationSample orientation;
    EXPECT_FALSE(tracker.GetLatestDevicePose(pose));
    EXPECT_FALSE(tracker.GetLatestOrientation(orientation));
    EXPECT_FALSE(tracker.IsActive());
    EXPECT_EQ(tracker.GetFps(), 0);
    const TrackerStatus status = tracker.GetStatus();
    EXPECT_EQ(status.voltage, 0.0f);
    EXPECT_EQ(status.battery, 0.0f);
    EXPECT_EQ(status.temperature, 0.0f);
    EXPECT_FALSE(status.flag);
}
