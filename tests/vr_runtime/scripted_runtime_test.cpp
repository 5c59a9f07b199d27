/*
 * Exercises ScriptedRuntime, a runtime whose answers the test sets. Init outcomes follow a script
 * whose last entry repeats. Poses, device classes, controller roles and controller states are set
 * per device index and read back through the System that Init returned. A call log counts each
 * request that actually reaches the runtime, so the tests can tell which calls the System answers
 * on its own: out-of-range indices, null buffers and zero counts. The helpers build recognisable
 * values: a known rotation with a position, a garbage pose that shows any entry left unwritten,
 * and controller axes that encode their own index. The last tests read from another thread while
 * this one writes, and wait on the call log.
 */
#include "vr_runtime/scripted_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using vrrt::ControllerRole;
using vrrt::DeviceClass;
using vrrt::InitError;

// A generous upper bound for waits that normally end much sooner; it is only reached when
// something hangs.
constexpr std::chrono::milliseconds kLongWait(5000);

// The error starts as a failure, so expecting None proves that Init wrote it. EXPECT is used
// rather than ASSERT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
vrrt::System InitOrFail(vrrt::ScriptedRuntime& scripted) {
    InitError error = InitError::RuntimeNotAvailable;
    vrrt::System system = scripted.GetRuntime().Init(&error, vrrt::ApplicationType::Background);
    EXPECT_EQ(error, InitError::None);
    EXPECT_TRUE(system.IsValid());
    return system;
}

// Rotation of +90 degrees about z (x goes to y) at position (1, 2, 3).
vrrt::DevicePose QuarterTurnAboutZAt123() {
    vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
    // The first column (0, 1, 0) is where x goes, so x maps to y. The last column holds the
    // position (1, 2, 3).
    const float rows[3][4] = {
        {0.0f, -1.0f, 0.0f, 1.0f},
        {1.0f, 0.0f, 0.0f, 2.0f},
        {0.0f, 0.0f, 1.0f, 3.0f},
    };
    std::memcpy(pose.deviceToAbsoluteTracking, rows, sizeof(rows));
    pose.poseIsValid = true;
    pose.deviceIsConnected = true;
    return pose;
}

// Every matrix entry is -42 and both flags are true, which no empty pose has, so any entry the
// call fails to write shows up in the checks.
vrrt::DevicePose GarbagePose() {
    vrrt::DevicePose pose;
    for (auto& row : pose.deviceToAbsoluteTracking)
        for (float& value : row)
            value = -42.0f;
    pose.poseIsValid = true;
    pose.deviceIsConnected = true;
    return pose;
}

// Axis i gets x = first + i and y = -(first + i). For example, first 0.5 gives axis 2 the values
// (2.5, -2.5), so each axis can be checked against axis 0.
vrrt::ControllerState StateWithAxes(float first) {
    vrrt::ControllerState state{};
    for (int axis = 0; axis < vrrt::kControllerAxisCount; axis++) {
        state.axes[axis].x = first + axis;
        state.axes[axis].y = -(first + axis);
    }
    return state;
}

TEST(ScriptedRuntime, InitOutcomesComeInOrderAndTheLastRepeats) {
    struct Case {
        const char* name;
        std::vector<InitError> script;
        std::vector<InitError> expected;  // five attempts
    };
    // Single letters keep the case table readable.
    const InitError N = InitError::None;
    const InitError A = InitError::RuntimeNotAvailable;
    const InitError I = InitError::InterfaceNotFound;
    // Each case runs five attempts. For the script {A, I, N}, attempts one to three take the
    // entries in order, and attempts four and five repeat the last one, N. An empty script means
    // every attempt succeeds.
    const Case cases[] = {
        {"nothing scripted succeeds", {}, {N, N, N, N, N}},
        {"one failure repeats forever", {A}, {A, A, A, A, A}},
        {"fails twice then succeeds", {A, I, N}, {A, I, N, N, N}},
        {"success can be followed by failure", {N, I}, {N, I, I, I, I}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vrrt::ScriptedRuntime scripted;
        scripted.SetInitOutcomes(c.script);
        vrrt::Runtime runtime = scripted.GetRuntime();
        for (size_t attempt = 0; attempt < c.expected.size(); attempt++) {
            // RuntimeBusy appears in no expected list, so a stale value would fail the check.
            InitError error = InitError::RuntimeBusy;
            vrrt::System system = runtime.Init(&error, vrrt::ApplicationType::Background);
            EXPECT_EQ(error, c.expected[attempt]) << "attempt " << attempt;
            // A System is valid exactly when the outcome is None.
            EXPECT_EQ(system.IsValid(), c.expected[attempt] == N) << "attempt " << attempt;
        }
        vrrt::ScriptedCallLog log = scripted.GetCallLog();
        // Each case builds a fresh ScriptedRuntime, so the count is five per case and does not
        // accumulate across cases.
        EXPECT_EQ(log.initCalls, 5);
        EXPECT_EQ(log.lastApplicationType, vrrt::ApplicationType::Background);
    }
}

TEST(ScriptedRuntime, SettingOutcomesAgainRestartsTheScript) {
    vrrt::ScriptedRuntime scripted;
    scripted.SetInitOutcomes({InitError::InterfaceNotFound, InitError::None});
    InitError error = InitError::None;
    scripted.GetRuntime().Init(&error, vrrt::ApplicationType::Scene);
    EXPECT_EQ(error, InitError::InterfaceNotFound);
    // lastApplicationType records the argument of the latest Init call.
    EXPECT_EQ(scripted.GetCallLog().lastApplicationType, vrrt::ApplicationType::Scene);

    // If the script did not restart, the next Init would take the old script's second entry, None.
    // Getting RuntimeBusy shows the new script began at its first entry.
    scripted.SetInitOutcomes({InitError::RuntimeBusy, InitError::None});
    scripted.GetRuntime().Init(&error, vrrt::ApplicationType::Background);
    EXPECT_EQ(error, InitError::RuntimeBusy);
    scripted.GetRuntime().Init(&error, vrrt::ApplicationType::Background);
    EXPECT_EQ(error, InitError::None);
}

TEST(ScriptedRuntime, PosesComeBackAsSetAndEmptyElsewhere) {
    vrrt::ScriptedRuntime scripted;
    vrrt::System system = InitOrFail(scripted);

    ASSERT_TRUE(scripted.SetDevicePose(0, QuarterTurnAboutZAt123()));
    vrrt::DevicePose lostTracking = QuarterTurnAboutZAt123();
    lostTracking.poseIsValid = false;
    // Index 63 is the last of the 64 devices. Its flags are set to opposite values, so they must
    // come back separately rather than being forced together.
    ASSERT_TRUE(scripted.SetDevicePose(63, lostTracking));

    // Starting from garbage means the unset entries must be actively cleared, not just left alone.
    std::vector<vrrt::DevicePose> poses(vrrt::kMaxDeviceCount, GarbagePose());
    system.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, poses.data(),
                                           vrrt::kMaxDeviceCount);

    // Row-major: the position is the fourth entry of each row, and the
    // rotation sends x (first column) to y.
    const vrrt::DevicePose& headset = poses[0];
    EXPECT_TRUE(headset.poseIsValid);
    EXPECT_TRUE(headset.deviceIsConnected);
    EXPECT_EQ(headset.deviceToAbsoluteTracking[0][3], 1.0f);
    EXPECT_EQ(headset.deviceToAbsoluteTracking[1][3], 2.0f);
    EXPECT_EQ(headset.deviceToAbsoluteTracking[2][3], 3.0f);
    EXPECT_EQ(headset.deviceToAbsoluteTracking[0][0], 0.0f);
    EXPECT_EQ(headset.deviceToAbsoluteTracking[1][0], 1.0f);
    EXPECT_EQ(headset.deviceToAbsoluteTracking[0][1], -1.0f);

    EXPECT_FALSE(poses[63].poseIsValid);
    EXPECT_TRUE(poses[63].deviceIsConnected);
    EXPECT_EQ(poses[63].deviceToAbsoluteTracking[2][3], 3.0f);

    // Only indices 0 and 63 were set; every index between them must read as an empty pose.
    for (int i = 1; i < 63; i++) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(poses[i].poseIsValid);
        EXPECT_FALSE(poses[i].deviceIsConnected);
        EXPECT_EQ(poses[i].deviceToAbsoluteTracking[0][0], 0.0f);
        EXPECT_EQ(poses[i].deviceToAbsoluteTracking[2][3], 0.0f);
    }

    vrrt::ScriptedCallLog log = scripted.GetCallLog();
    // One System call fetches all 64 poses from the runtime in a single request.
    EXPECT_EQ(log.poseCalls, 1);
    EXPECT_EQ(log.lastUniverse, vrrt::TrackingUniverse::RawAndUncalibrated);
    EXPECT_EQ(log.lastPredictedSecondsFromNow, 0.0f);
    EXPECT_EQ(log.lastPoseCount, 64);
}

TEST(ScriptedRuntime, PoseBufferIsNeverOverrunAndExtraEntriesAreCleared) {
    vrrt::ScriptedRuntime scripted;
    vrrt::System system = InitOrFail(scripted);
    ASSERT_TRUE(scripted.SetDevicePose(1, QuarterTurnAboutZAt123()));
    ASSERT_TRUE(scripted.SetDevicePose(2, QuarterTurnAboutZAt123()));

    // A buffer of exactly two: AddressSanitizer catches any write past it.
    std::vector<vrrt::DevicePose> small(2, GarbagePose());
    // Device 0 is unset and device 1 is set. Device 2 is also set but lies beyond the buffer, so
    // it must not be written.
    system.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::Standing, 0.25f, small.data(), 2);
    EXPECT_FALSE(small[0].poseIsValid);
    EXPECT_TRUE(small[1].poseIsValid);
    EXPECT_EQ(scripted.GetCallLog().lastPoseCount, 2);
    EXPECT_EQ(scripted.GetCallLog().lastPredictedSecondsFromNow, 0.25f);

    // More than the 64 devices any runtime has: the runtime is asked for 64
    // and the rest reads as empty, not as whatever the buffer held.
    std::vector<vrrt::DevicePose> large(70, GarbagePose());
    // The buffer holds 70 entries, but the runtime is asked for only 64. The System clears entries
    // 64 to 69 itself.
    system.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, large.data(), 70);
    EXPECT_EQ(scripted.GetCallLog().lastPoseCount, 64);
    EXPECT_TRUE(large[2].poseIsValid);
    for (int i = 64; i < 70; i++) {
        EXPECT_FALSE(large[i].poseIsValid);
        EXPECT_FALSE(large[i].deviceIsConnected);
        EXPECT_EQ(large[i].deviceToAbsoluteTracking[0][0], 0.0f);
    }

    // No buffer, or nothing asked: the runtime is not bothered.
    system.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, nullptr, 64);
    system.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, large.data(), 0);
    // Only the small and large requests reached the runtime; the null-buffer call and the
    // zero-count call did not.
    EXPECT_EQ(scripted.GetCallLog().poseCalls, 2);
}

TEST(ScriptedRuntime, ClassesAndRolesComeBackAsSet) {
    vrrt::ScriptedRuntime scripted;
    vrrt::System system = InitOrFail(scripted);
    ASSERT_TRUE(scripted.SetDeviceClass(0, DeviceClass::Headset));
    ASSERT_TRUE(scripted.SetDeviceClass(3, DeviceClass::Controller));
    ASSERT_TRUE(scripted.SetDeviceClass(63, DeviceClass::GenericTracker));
    ASSERT_TRUE(scripted.SetControllerRole(3, ControllerRole::LeftHand));
    ASSERT_TRUE(scripted.SetControllerRole(5, ControllerRole::RightHand));

    EXPECT_EQ(system.GetTrackedDeviceClass(0), DeviceClass::Headset);
    EXPECT_EQ(system.GetTrackedDeviceClass(3), DeviceClass::Controller);
    EXPECT_EQ(system.GetTrackedDeviceClass(63), DeviceClass::GenericTracker);
    // Index 4 was never set, so it reads as Invalid.
    EXPECT_EQ(system.GetTrackedDeviceClass(4), DeviceClass::Invalid);
    EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(3), ControllerRole::LeftHand);
    EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(5), ControllerRole::RightHand);
    EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(0), ControllerRole::Invalid);

    // A role can change while the runtime runs (controllers swapped hands).
    ASSERT_TRUE(scripted.SetControllerRole(3, ControllerRole::RightHand));
    EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(3), ControllerRole::RightHand);

    // Indices outside the 64 devices answer "none" without reaching the runtime.
    EXPECT_EQ(system.GetTrackedDeviceClass(-1), DeviceClass::Invalid);
    EXPECT_EQ(system.GetTrackedDeviceClass(64), DeviceClass::Invalid);
    EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(-1), ControllerRole::Invalid);
    EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(64), ControllerRole::Invalid);

    vrrt::ScriptedCallLog log = scripted.GetCallLog();
    // Class requests reached the runtime for indices 0, 3, 63 and 4, but not for -1 or 64. Role
    // requests reached it for 3, 5, 0 and 3 again.
    EXPECT_EQ(log.deviceClassCalls, 4);
    EXPECT_EQ(log.controllerRoleCalls, 4);
    EXPECT_EQ(log.controllerStateCalls, 0);
    EXPECT_EQ(log.poseCalls, 0);
}

TEST(ScriptedRuntime, ControllerStateReadsAsSetOrFails) {
    vrrt::ScriptedRuntime scripted;
    vrrt::System system = InitOrFail(scripted);

    // Nothing set yet: the read fails and leaves the caller's state alone.
    vrrt::ControllerState state = StateWithAxes(100.0f);
    // Axis 1 still holding 101 shows that a failed read leaves the caller's state untouched.
    EXPECT_FALSE(system.GetControllerState(2, &state));
    EXPECT_EQ(state.axes[1].x, 101.0f);

    ASSERT_TRUE(scripted.SetControllerState(2, StateWithAxes(0.5f)));
    ASSERT_TRUE(system.GetControllerState(2, &state));
    for (int axis = 0; axis < vrrt::kControllerAxisCount; axis++) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(state.axes[axis].x, 0.5f + axis);
        EXPECT_EQ(state.axes[axis].y, -(0.5f + axis));
    }

    // Marking the index unreadable makes reads fail again, even though a state was set earlier.
    ASSERT_TRUE(scripted.SetControllerStateUnreadable(2));
    state = StateWithAxes(100.0f);
    EXPECT_FALSE(system.GetControllerState(2, &state));
    EXPECT_EQ(state.axes[2].x, 102.0f);

    EXPECT_FALSE(system.GetControllerState(64, &state));
    EXPECT_FALSE(system.GetControllerState(-1, &state));
    EXPECT_FALSE(system.GetControllerState(2, nullptr));

    vrrt::ScriptedCallLog log = scripted.GetCallLog();
    // Only the three reads at index 2 with a buffer reached the runtime. Index 64, index -1 and
    // the null pointer were rejected before reaching it.
    EXPECT_EQ(log.controllerStateCalls, 3);
    EXPECT_EQ(log.lastControllerStateIndex, 2);
}

TEST(ScriptedRuntime, SettersRejectIndicesOutsideTheDevices) {
    vrrt::ScriptedRuntime scripted;
    // The values cover one below the range, the first index past it, and an index far beyond it.
    for (int index : {-1, 64, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(scripted.SetDevicePose(index, QuarterTurnAboutZAt123()));
        EXPECT_FALSE(scripted.SetDeviceClass(index, DeviceClass::Controller));
        EXPECT_FALSE(scripted.SetControllerRole(index, ControllerRole::LeftHand));
        EXPECT_FALSE(scripted.SetControllerState(index, StateWithAxes(1.0f)));
        EXPECT_FALSE(scripted.SetControllerStateUnreadable(index));
    }
}

// A polling thread reads while the test thread rewrites: every answer must
// be one whole value the test set, never a mix of two.
TEST(ScriptedRuntime, ReadsFromAnotherThreadAreNeverTorn) {
    vrrt::ScriptedRuntime scripted;
    vrrt::System system = InitOrFail(scripted);
    std::atomic<bool> stop{false};
    std::atomic<int> tornReads{0};
    std::atomic<int> passes{0};

    std::thread poller([&] {
        std::vector<vrrt::DevicePose> poses(vrrt::kMaxDeviceCount);
        vrrt::ControllerState state{};
        while (!stop.load()) {
            system.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, poses.data(),
                                                   vrrt::kMaxDeviceCount);
            // The writer fills every matrix entry with the same k, so a whole pose has all entries
            // equal. A pose mixed from two writes would hold two different values.
            const float first = poses[0].deviceToAbsoluteTracking[0][0];
            for (const auto& row : poses[0].deviceToAbsoluteTracking)
                for (float value : row)
                    if (value != first)
                        tornReads++;
            // Any axis whose x is not axis 0's x plus its index came from a different write than
            // axis 0.
            if (system.GetControllerState(1, &state))
                for (int axis = 1; axis < vrrt::kControllerAxisCount; axis++)
                    if (state.axes[axis].x != state.axes[0].x + axis)
                        tornReads++;
            passes++;
        }
    });

    // Keep rewriting until the poller has made many passes, so the two
    // threads are known to have overlapped.
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    // Taking k modulo 100000 keeps every value below 2^24, so first + axis is exact in float and
    // the equality checks cannot fail from rounding. The loop stops after 200000 poller passes or
    // at kLongWait.
    for (int k = 1; passes.load() < 200000 && std::chrono::steady_clock::now() < deadline; k++) {
        vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
        for (auto& row : pose.deviceToAbsoluteTracking)
            for (float& value : row)
                value = static_cast<float>(k % 100000);
        scripted.SetDevicePose(0, pose);
        scripted.SetControllerState(1, StateWithAxes(static_cast<float>(k % 100000)));
    }
    // At least 1000 passes means the reads really did overlap the writes.
    EXPECT_GE(passes.load(), 1000);
    stop = true;
    poller.join();

    EXPECT_EQ(tornReads.load(), 0);
    // Each poller pass made exactly one pose request, and nothing else requested poses.
    EXPECT_EQ(scripted.GetCallLog().poseCalls, passes.load());
}

TEST(ScriptedRuntime, WaitForCallLogWakesOnCallsAndTimesOut) {
    vrrt::ScriptedRuntime scripted;
    // The third Init succeeds, so the thread makes exactly three calls and then exits.
    scripted.SetInitOutcomes({InitError::RuntimeNotAvailable, InitError::RuntimeNotAvailable, InitError::None});
    vrrt::Runtime runtime = scripted.GetRuntime();

    // The lambda captures runtime by value and calls Init until it gets a valid System.
    std::thread initialiser([runtime] {
        InitError error = InitError::None;
        while (!runtime.Init(&error, vrrt::ApplicationType::Background).IsValid())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The wait returns true once the predicate holds on the log, well before kLongWait.
    EXPECT_TRUE(scripted.WaitForCallLog([](const vrrt::ScriptedCallLog& log) { return log.initCalls == 3; },
                                        kLongWait));
    initialiser.join();
    // Three calls are still recorded after the join, which shows no further Init happened.
    EXPECT_EQ(scripted.GetCallLog().initCalls, 3);

    // Nothing calls any more: the wait gives up after its timeout.
    EXPECT_FALSE(scripted.WaitForCallLog([](const vrrt::ScriptedCallLog& log) { return log.poseCalls > 0; },
                                         std::chrono::milliseconds(20)));
}

}  // namespace
