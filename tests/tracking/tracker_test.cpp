#include "tracking/tracker.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fresh_tracker.h"
#include "tracking/clock.h"
#include "tracking/tracker_slots.h"

namespace {

// Every time in these tests is exact in binary (multiples of 1/8 s on top
// of 100 s), so the rate windows close on the very sample the rules say.
constexpr double kStart = 100.0;

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override { SetTestClock(kStart); }
    void TearDown() override { UseSteadyClock(); }

    static void PushOrientationAt(Tracker& tracker, double time, double w = 1.0) {
        SetTestClock(time);
        OrientationSample sample;
        sample.time = time;
        sample.orientation = Eigen::Quaterniond(w, 0.0, 0.0, 0.0);
        tracker.PushOrientation(sample);
    }

    static void PushPoseAt(Tracker& tracker, double time, double x = 0.0) {
        SetTestClock(time);
        DevicePoseSample sample;
        sample.time = time;
        sample.position = Eigen::Vector3d(x, 0.0, 0.0);
        tracker.PushDevicePose(sample);
    }

    // The marker the pushes put into the newest sample of each kind; NaN,
    // which equals nothing, when there is none.
    static double NewestPoseX(const Tracker& tracker) {
        DevicePoseSample pose;
        return tracker.GetLatestDevicePose(pose) ? pose.position.x() : std::nan("");
    }
    static double NewestOrientationW(const Tracker& tracker) {
        OrientationSample orientation;
        return tracker.GetLatestOrientation(orientation) ? orientation.orientation.w() : std::nan("");
    }
};

TEST(TrackerSlots, RolesAndJointsByAscendingSlot) {
    const std::vector<std::string> roles = {"HMD",       "LeftHand",   "RightHand", "Waist",     "LeftLeg", "RightLeg",
                                            "LeftAnkle", "RightAnkle", "LeftFoot",  "RightFoot", "Chest"};
    const std::vector<std::string> joints = {"neck",      "left_carpus", "right_carpus", "hips",
                                             "left_hip",  "right_hip",   "left_knee",    "right_knee",
                                             "left_ankle", "right_ankle", "chest"};
    ASSERT_EQ(TrackerRoleNames.size(), 11u);
    ASSERT_EQ(TrackerJointNames.size(), 11u);
    int slot = 0;
    for (const auto& [id, role] : TrackerRoleNames) {
        EXPECT_EQ(id, slot);
        EXPECT_EQ(role, roles[slot]);
        EXPECT_EQ(TrackerJointNames.at(id), joints[slot]);
        ++slot;
    }
}

TEST_F(TrackerTest, NewTrackerIsEmptyAndInactive) {
    Tracker tracker("Waist");
    EXPECT_EQ(tracker.name, "Waist");
    OrientationSample orientation;
    orientation.time = -7.0;
    DevicePoseSample pose;
    pose.time = -7.0;
    EXPECT_FALSE(tracker.GetLatestOrientation(orientation));
    EXPECT_FALSE(tracker.GetLatestDevicePose(pose));
    EXPECT_EQ(orientation.time, -7.0);  // untouched
    EXPECT_EQ(pose.time, -7.0);
    ExpectNoSamplesNoStatus(tracker);
    EXPECT_EQ(tracker.GetBindingJoint(), nullptr);
    EXPECT_EQ(tracker.GetOffset().GetTransform(), Eigen::Matrix4d::Identity());
}

TEST_F(TrackerTest, QueuesKeepTheNewestThousand) {
    Tracker tracker("HMD");
    for (int i = 1; i <= 1001; ++i) {
        PushOrientationAt(tracker, kStart + i * 0.125, i);
        PushPoseAt(tracker, kStart + i * 0.125, i);
    }
    EXPECT_EQ(tracker.GetOrientationSampleCount(), 1000u);
    EXPECT_EQ(tracker.GetDevicePoseSampleCount(), 1000u);
    EXPECT_EQ(NewestOrientationW(tracker), 1001.0);
    EXPECT_EQ(NewestPoseX(tracker), 1001.0);
}

TEST_F(TrackerTest, RateCountsTheClosingSampleInItsWindow) {
    // Eight samples a second: the first window also counts its opening
    // sample, so it reports 9; every later window reports 8.
    Tracker tracker("Waist");
    for (int k = 0; k < 33; ++k) {
        PushOrientationAt(tracker, kStart + k * 0.125);
        const int expected = k < 8 ? 0 : (k < 16 ? 9 : 8);
        ASSERT_EQ(tracker.GetFps(), expected) << "after sample " << k;
    }
}

TEST_F(TrackerTest, GapWithoutActivityTestClosesWindowOverTheWholeGap) {
    Tracker tracker("Waist");
    for (int k = 0; k <= 8; ++k)
        PushOrientationAt(tracker, kStart + k * 0.125);
    ASSERT_EQ(tracker.GetFps(), 9);  // window now opens at kStart + 1

    // 24 quick samples, then one 2 s after the window opened: 25 / 2 = 12.5.
    for (int k = 1; k <= 24; ++k)
        PushOrientationAt(tracker, kStart + 1.0 + k * 0.01);
    EXPECT_EQ(tracker.GetFps(), 9);
    PushOrientationAt(tracker, kStart + 3.0);
    EXPECT_EQ(tracker.GetFps(), 12);

    // Two samples, then a third 10 s after the window opened: 3 / 10 -> 0.
    PushOrientationAt(tracker, kStart + 3.5);
    PushOrientationAt(tracker, kStart + 4.0);
    PushOrientationAt(tracker, kStart + 13.0);
    EXPECT_TRUE(tracker.IsActive());
    EXPECT_EQ(tracker.GetFps(), 0);
}

TEST_F(TrackerTest, ActivityEndsOnlyAfterMoreThanOneSecond) {
    Tracker tracker("Waist");
    for (int k = 0; k <= 8; ++k)
        PushOrientationAt(tracker, kStart + k * 0.125);
    ASSERT_EQ(tracker.GetFps(), 9);

    SetTestClock(kStart + 2.0);  // newest sample exactly 1.0 s old
    EXPECT_TRUE(tracker.IsActive());
    EXPECT_EQ(tracker.GetFps(), 9);

    SetTestClock(kStart + 2.0 + 1e-6);
    EXPECT_FALSE(tracker.IsActive());
    EXPECT_EQ(tracker.GetFps(), 0);
    // The newest samples outlive the activity.
    OrientationSample orientation;
    EXPECT_TRUE(tracker.GetLatestOrientation(orientation));
    EXPECT_EQ(orientation.time, kStart + 1.0);

    // The next sample opens a fresh window: 0 until a full second of it.
    for (int k = 0; k < 8; ++k) {
        PushOrientationAt(tracker, kStart + 5.0 + k * 0.125);
        EXPECT_TRUE(tracker.IsActive());
        EXPECT_EQ(tracker.GetFps(), 0);
    }
    PushOrientationAt(tracker, kStart + 6.0);
    EXPECT_EQ(tracker.GetFps(), 9);
}

TEST_F(TrackerTest, RateAfterTimeoutCountsOnlyTheNewSamples) {
    // Five samples leave an open window holding 5 when the tracker is lost.
    Tracker tracker("Waist");
    for (int k = 0; k < 5; ++k)
        PushOrientationAt(tracker, kStart + k * 0.125);
    SetTestClock(kStart + 2.5);  // 2 s after the fifth sample
    ASSERT_FALSE(tracker.IsActive());

    // Back at 102.5 s: the window opens there with nothing in it, and the
    // ninth sample closes it at 103.5 s with 9 / 1.0 = 9, not (5 + 9) / 1.0.
    for (int k = 0; k < 8; ++k) {
        PushOrientationAt(tracker, kStart + 2.5 + k * 0.125);
        ASSERT_EQ(tracker.GetFps(), 0) << "after new sample " << k;
    }
    PushOrientationAt(tracker, kStart + 3.5);
    EXPECT_EQ(tracker.GetFps(), 9);
}

TEST_F(TrackerTest, OrientationTimesItsPushNotTheSample) {
    // The sample says 0 s but the push happens at 100 s: activity counts
    // from the push, so at 101 s the tracker is still active.
    Tracker tracker("Waist");
    OrientationSample sample;
    sample.time = 0.0;
    tracker.PushOrientation(sample);
    SetTestClock(kStart + 1.0);
    EXPECT_TRUE(tracker.IsActive());
}

TEST_F(TrackerTest, DevicePosesAndOrientationsShareOneRate) {
    Tracker tracker("HMD");
    for (int k = 0; k <= 8; ++k) {
        if (k % 2 == 0)
            PushPoseAt(tracker, kStart + k * 0.125, k);
        else
            PushOrientationAt(tracker, kStart + k * 0.125, k);
    }
    EXPECT_EQ(tracker.GetFps(), 9);
    EXPECT_EQ(NewestPoseX(tracker), 8.0);
    EXPECT_EQ(NewestOrientationW(tracker), 7.0);
}

TEST_F(TrackerTest, StatusOffsetAndJointAreStoredAsGiven) {
    Tracker tracker("LeftLeg");
    TrackerStatus status;
    status.voltage = 3.3f;
    status.battery = 100.0f;
    status.temperature = 36.5f;
    status.flag = true;
    tracker.SetStatus(status);
    const TrackerStatus read = tracker.GetStatus();
    EXPECT_EQ(read.voltage, 3.3f);
    EXPECT_EQ(read.battery, 100.0f);
    EXPECT_EQ(read.temperature, 36.5f);
    EXPECT_TRUE(read.flag);

    // A quarter turn about z with a translation; the copy keeps both forms.
    Eigen::Matrix3d rotation;
    rotation << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    const Pose offset(rotation, Eigen::Vector3d(0.06, 0.0, 0.1));
    tracker.SetOffset(offset);
    EXPECT_EQ(tracker.GetOffset().GetTransform(), offset.GetTransform());
    EXPECT_EQ(tracker.GetOffset().GetQuaternion().coeffs(), offset.GetQuaternion().coeffs());

    auto joint = std::make_shared<Joint>("left_hip");
    tracker.SetBindingJoint(joint);
    EXPECT_EQ(tracker.GetBindingJoint(), joint);

    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    tracker.Print();
    std::cout.rdbuf(saved);
    EXPECT_EQ(captured.str(), "tracker name: LeftLeg, binding joint: left_hip\n");
}

TEST_F(TrackerTest, TwoProducersAndAReaderKeepTheQueuesWhole) {
    UseSteadyClock();
    Tracker tracker("HMD");
    constexpr int kPushes = 5000;
    std::thread poses([&] {
        for (int i = 1; i <= kPushes; ++i) {
            DevicePoseSample sample;
            sample.time = NowSeconds();
            sample.position.x() = i;
            tracker.PushDevicePose(sample);
        }
    });
    std::thread orientations([&] {
        for (int i = 1; i <= kPushes; ++i) {
            OrientationSample sample;
            sample.orientation = Eigen::Quaterniond(i, 0, 0, 0);
            tracker.PushOrientation(sample);
        }
    });
    // Whatever the reader sees must be a whole sample that was pushed.
    for (int i = 0; i < 2000; ++i) {
        DevicePoseSample pose;
        if (tracker.GetLatestDevicePose(pose)) {
            ASSERT_GE(pose.position.x(), 1.0);
            ASSERT_LE(pose.position.x(), kPushes);
            ASSERT_EQ(pose.position.y(), 0.0);
        }
        tracker.IsActive();
        tracker.GetFps();
    }
    poses.join();
    orientations.join();
    EXPECT_EQ(tracker.GetDevicePoseSampleCount(), 1000u);
    EXPECT_EQ(tracker.GetOrientationSampleCount(), 1000u);
    EXPECT_EQ(NewestPoseX(tracker), kPushes);
    EXPECT_EQ(NewestOrientationW(tracker), kPushes);
}

TEST(Clock, SteadyClockIsWholeMicrosecondsAndNeverGoesBack) {
    UseSteadyClock();
    double previous = NowSeconds();
    for (int i = 0; i < 1000; ++i) {
        const double now = NowSeconds();
        ASSERT_GE(now, previous);
        const double micros = now * 1e6;
        ASSERT_NEAR(micros, std::round(micros), 1e-3);
        previous = now;
    }
}

TEST(Clock, SteadyClockCountsRealSeconds) {
    // Bracketed by the system's steady clock: the program clock's interval
    // lies inside the outer system interval and covers the inner one. The
    // slack is the microsecond truncation and rounding, so however long the
    // sleep takes on a loaded machine, a clock at another rate shows.
    using SystemClock = std::chrono::steady_clock;
    UseSteadyClock();
    const auto outerStart = SystemClock::now();
    const double start = NowSeconds();
    const auto innerStart = SystemClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto innerEnd = SystemClock::now();
    const double end = NowSeconds();
    const auto outerEnd = SystemClock::now();

    const auto seconds = [](SystemClock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double inner = seconds(innerEnd - innerStart);
    const double outer = seconds(outerEnd - outerStart);
    ASSERT_GE(inner, 0.1);
    constexpr double kSlack = 2e-6;
    EXPECT_GE(end - start, inner - kSlack);
    EXPECT_LE(end - start, outer + kSlack);
}

TEST(Clock, TestClockHoldsUntilMoved) {
    SetTestClock(5.0);
    EXPECT_EQ(NowSeconds(), 5.0);
    EXPECT_EQ(NowSeconds(), 5.0);
    AdvanceTestClock(0.25);
    EXPECT_EQ(NowSeconds(), 5.25);
    UseSteadyClock();
    EXPECT_NE(NowSeconds(), 5.25);
}

}  // namespace
