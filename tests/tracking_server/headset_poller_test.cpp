/*
 * Tests HeadsetPoller against a scripted VR runtime, with a test clock so that every time is
 * exact. The fixture builds one poller on the scripted runtime, a shared "HMD" tracker and two
 * atomic flags: the poller raises the T-pose request flag, and Run reads the stop flag. Most tests
 * call TryInitialise and then PollOnce by hand. The tests check the console lines, the runtime's
 * call log, the samples pushed to the tracker and the request raised by a long hold of the left
 * controller's axes 1 and 2. The last tests run the real Run loop on a thread of its own and stop
 * it through the stop flag.
 */
#include "tracking_server/headset_poller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tracking/clock.h"
#include "vr_runtime/absent_runtime.h"
#include "scripted_vr_runtime/scripted_runtime.h"
#include "support/console_capture.h"
#include "support/tracking_test_helpers.h"

namespace {

using vrrt::ControllerRole;
using vrrt::DeviceClass;
using vrrt::InitError;

// Every test starts the clock here, so a sample time can be checked exactly, e.g. 1000.25 after a
// 0.25 s advance.
constexpr double kStartTime = 1000.0;

// The copy takes as many bytes as the pose's matrix field, so `rows` must be at least that large;
// the tests read column 3 as the position.
vrrt::DevicePose MakePose(const float rows[3][4], bool valid, bool connected) {
    vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
    std::memcpy(pose.deviceToAbsoluteTracking, rows, sizeof(pose.deviceToAbsoluteTracking));
    pose.poseIsValid = valid;
    pose.deviceIsConnected = connected;
    return pose;
}

// Only presence matters to the callers: the matrix stays whatever the empty pose holds.
vrrt::DevicePose ConnectedDevice() {
    vrrt::DevicePose pose = vrrt::MakeEmptyDevicePose();
    pose.poseIsValid = true;
    pose.deviceIsConnected = true;
    return pose;
}

// Axes 1 and 2 are the ones that count; the others get values that would
// hold (or release) on their own, so reading the wrong axis shows.
vrrt::ControllerState AxesState(float a, float b) {
    // Value-initialised, so every member the test does not set is zero.
    vrrt::ControllerState state{};
    state.axes[0].x = 0.0f;
    state.axes[1].x = a;
    state.axes[2].x = b;
    state.axes[3].x = 1.0f;
    state.axes[4].x = 0.0f;
    return state;
}

// One scripted device slot: the index it sits at, its class, its role and its connected flag, all
// four written by AddController or the scan cases.
struct Controller {
    int index;
    DeviceClass deviceClass;
    ControllerRole role;
    bool connected;
};

class HeadsetPollerTest : public ::testing::Test {
protected:
    // The test clock makes PollOnce's sample times and the hold timing depend only on
    // AdvanceTestClock. TearDown restores the steady clock so that no later test inherits it.
    void SetUp() override { SetTestClock(kStartTime); }
    void TearDown() override { UseSteadyClock(); }

    // Calling this again for an index overwrites its connection, class and role, which lets a test
    // swap hands mid-run.
    void AddController(const Controller& c) {
        vrrt::DevicePose pose = ConnectedDevice();
        pose.deviceIsConnected = c.connected;
        scripted.SetDevicePose(c.index, pose);
        scripted.SetDeviceClass(c.index, c.deviceClass);
        scripted.SetControllerRole(c.index, c.role);
    }

    // Counts a request the way the frame callback consumes it.
    bool TakeRequest() { return tPoseRequested.exchange(false); }

    vrrt::ScriptedRuntime scripted;
    std::shared_ptr<Tracker> headset = std::make_shared<Tracker>("HMD");
    // Raised by the poller when a hold lasts long enough; the poller never clears it, so only a
    // consumer (TakeRequest) does.
    std::atomic<bool> tPoseRequested{false};
    // Read by Run only; the PollOnce tests never set it.
    std::atomic<bool> stopRequested{false};
    // Declared last because members are built in declaration order, and the poller keeps
    // references to the runtime, tracker and flags above it.
    HeadsetPoller poller{scripted.GetRuntime(), headset, VrToWorld(), tPoseRequested, stopRequested};
};

TEST_F(HeadsetPollerTest, AbsentRuntimePrintsOneLinePerAttemptAndNeverPushes) {
    HeadsetPoller absent(vrrt::MakeAbsentRuntime(), headset, VrToWorld(), tPoseRequested, stopRequested);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int attempt = 0; attempt < 3; attempt++) {
        EXPECT_FALSE(absent.TryInitialise());
        // Before any successful initialisation a pass must neither push a sample nor raise a
        // request.
        absent.PollOnce();
        AdvanceTestClock(5.0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "VR init failed: RuntimeNotAvailable\n"
                   "VR init failed: RuntimeNotAvailable\n"
                   "VR init failed: RuntimeNotAvailable\n");
    EXPECT_EQ(out, "");
    DevicePoseSample sample;
    EXPECT_FALSE(headset->GetLatestDevicePose(sample));
    EXPECT_FALSE(headset->IsActive());
    EXPECT_FALSE(tPoseRequested.load());
}

TEST_F(HeadsetPollerTest, InitialisesAsBackgroundAppAfterFailures) {
    // The outcomes are used in order, one per TryInitialise: two failures, then success on the
    // third attempt.
    scripted.SetInitOutcomes({InitError::InterfaceNotFound, InitError::RuntimeBusy, InitError::None});
    scripted.SetDevicePose(0, ConnectedDevice());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(poller.TryInitialise());
    // Runs while uninitialised, so poseCalls stays 0 below.
    poller.PollOnce();  // nothing to poll yet
    EXPECT_FALSE(poller.TryInitialise());
    EXPECT_TRUE(poller.TryInitialise());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "VR init failed: InterfaceNotFound\nVR init failed: RuntimeBusy\n");
    EXPECT_EQ(out, "VR init success!\n");

    vrrt::ScriptedCallLog log = scripted.GetCallLog();
    EXPECT_EQ(log.initCalls, 3);
    // The poller must join as a background application, not as a scene app.
    EXPECT_EQ(log.lastApplicationType, vrrt::ApplicationType::Background);
    EXPECT_EQ(log.poseCalls, 0);
    DevicePoseSample sample;
    EXPECT_FALSE(headset->GetLatestDevicePose(sample));
}

TEST_F(HeadsetPollerTest, HeadsetSampleIsInWorldAxes) {
    // A rotation about no coordinate axis, so a transposed or swapped
    // mapping cannot pass: rows are orthonormal and row1 x row2 = row3.
    const float rows[3][4] = {
        {0.36f, 0.48f, -0.8f, 0.1f},
        {-0.8f, 0.6f, 0.0f, 1.7f},
        {0.48f, 0.64f, 0.6f, -0.4f},
    };
    scripted.SetDevicePose(0, MakePose(rows, true, true));
    ASSERT_TRUE(poller.TryInitialise());
    // The sample must carry the clock time of the pass that made it, here 1000.25.
    AdvanceTestClock(0.25);
    poller.PollOnce();

    vrrt::ScriptedCallLog log = scripted.GetCallLog();
    EXPECT_EQ(log.poseCalls, 1);
    EXPECT_EQ(log.lastUniverse, vrrt::TrackingUniverse::RawAndUncalibrated);
    EXPECT_EQ(log.lastPredictedSecondsFromNow, 0.0f);
    // One request for 64 poses in the raw, uncalibrated universe with no prediction.
    EXPECT_EQ(log.lastPoseCount, 64);

    DevicePoseSample sample;
    ASSERT_TRUE(headset->GetLatestDevicePose(sample));
    EXPECT_EQ(sample.time, kStartTime + 0.25);
    // Worked by hand: each column (x, y, z) of the device's frame becomes
    // (x, -z, y), so the world rows are the VR rows x, -z, y.
    const double expectedRotation[3][3] = {
        {0.36f, 0.48f, -0.8f},
        {-0.48f, -0.64f, -0.6f},
        {-0.8f, 0.6f, 0.0f},
    };
    // Exact equality holds because each expected value is the same float widened to double. World
    // row 1 is minus VR row 2, e.g. -(0.48, 0.64, 0.6).
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(sample.rotation(r, c), expectedRotation[r][c]) << "row " << r << " col " << c;
    // VR position (0.1, 1.7, -0.4) maps to (x, -z, y) = (0.1, 0.4, 1.7).
    EXPECT_EQ(sample.position.x(), static_cast<double>(0.1f));
    EXPECT_EQ(sample.position.y(), static_cast<double>(0.4f));
    EXPECT_EQ(sample.position.z(), static_cast<double>(1.7f));
    EXPECT_TRUE(headset->IsActive());

    // Each pass adds its own sample at its own time.
    AdvanceTestClock(0.005);
    poller.PollOnce();
    ASSERT_TRUE(headset->GetLatestDevicePose(sample));
    EXPECT_EQ(sample.time, kStartTime + 0.25 + 0.005);
}

// A pose that is not finite would move the root to nowhere, and every later
// frame would place the root from there: it counts as no pose at all.
TEST_F(HeadsetPollerTest, PoseValidityAndFinitenessDecideTheHeadsetSample) {
    // One pose scenario with the sample it must or must not produce.
    struct Case {
        const char* name;
        bool valid;
        bool connected;
        int badEntry;  // row * 4 + column of a value that is not finite, or -1
        float badValue;
        bool expectSample;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The connected flag does not decide the sample: a valid pose reported disconnected still
    // gives one, and an invalid connected one gives none.
    const Case cases[] = {
        {"valid and connected", true, true, -1, 0.0f, true},
        {"valid but reported disconnected", true, false, -1, 0.0f, true},
        {"connected but not valid", false, true, -1, 0.0f, false},
        {"neither", false, false, -1, 0.0f, false},
        {"valid with a position that is not a number", true, true, 1 * 4 + 3, nan, false},
        {"valid with an infinite rotation entry", true, true, 2 * 4 + 0, -inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An identity rotation at (0.5, 1.5, 2.5). Entry 1 * 4 + 3 is the position's second value,
        // and entry 2 * 4 + 0 is row 2's first rotation value.
        float rows[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 1.5f}, {0, 0, 1, 2.5f}};
        if (c.badEntry >= 0)
            rows[c.badEntry / 4][c.badEntry % 4] = c.badValue;
        // A fresh runtime and tracker per case, so no sample from an earlier case can satisfy this
        // one.
        vrrt::ScriptedRuntime runtime;
        auto tracker = std::make_shared<Tracker>("HMD");
        HeadsetPoller p(runtime.GetRuntime(), tracker, VrToWorld(), tPoseRequested, stopRequested);
        runtime.SetDevicePose(0, MakePose(rows, c.valid, c.connected));
        testing::internal::CaptureStdout();
        ASSERT_TRUE(p.TryInitialise());
        // Discards the success line so that it does not reach the console.
        testing::internal::GetCapturedStdout();
        p.PollOnce();
        DevicePoseSample sample;
        EXPECT_EQ(tracker->GetLatestDevicePose(sample), c.expectSample);
        EXPECT_EQ(tracker->IsActive(), c.expectSample);
    }
}

// One step of a hold scenario: move the clock, set the left controller's
// state, run one pass, and say whether that pass raises a request.
struct HoldStep {
    // Seconds the clock moves before the pass.
    double advance;
    // Values for axes 1 and 2; a hold needs both above 0.9.
    float a;
    float b;
    // False makes the controller state unreadable for this pass.
    bool readable;
    bool expectRequest;
};

struct HoldCase {
    const char* name;
    std::vector<HoldStep> steps;
};

// Both axes fully pressed.
HoldStep Held(double advance, bool expectRequest) { return {advance, 1.0f, 1.0f, true, expectRequest}; }
HoldStep Axes(double advance, float a, float b) { return {advance, a, b, true, false}; }
HoldStep Unreadable(double advance) { return {advance, 1.0f, 1.0f, false, false}; }

std::vector<HoldStep> Concat(std::vector<HoldStep> first, const std::vector<HoldStep>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Repeats a held step `count` times, each after `every` seconds, none expected to raise.
std::vector<HoldStep> HeldEvery(double every, int count) {
    return std::vector<HoldStep>(static_cast<size_t>(count), Held(every, false));
}

// The cases show that a hold is timed from the later of initialisation and the last pass that saw
// a release, and must last strictly more than 3 s. For example, in the dip case the release is at
// 2.5 s: at 5.4 s only 2.9 s have passed, and at 5.6 s 3.1 s have, so it raises. In the
// small-steps case the raise comes at 3.5 s, and the thirteen further 0.5 s steps to 10 s raise
// nothing more.
TEST_F(HeadsetPollerTest, HoldingBothAxesRaisesOneRequestPerHold) {
    const float justBelow = 0.9f;  // 0.89999997..., below 0.9 as a double
    const float justAbove = std::nextafter(0.9f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const HoldCase cases[] = {
        {"3.5 s raises one", {Held(0, false), Held(3.5, true)}},
        {"10 s in small steps raises still one",
         Concat({Held(0, false), Held(3.0, false), Held(0.5, true)}, HeldEvery(0.5, 13))},
        {"exactly 3.0 s raises none", {Held(0, false), Held(3.0, false)}},
        {"one microsecond past 3 s raises", {Held(0, false), Held(3.000001, true)}},
        {"release and a new hold raise a second after more than 3 s",
         {Held(0, false), Held(3.5, true), Held(3.5, false), Axes(0.1, 0.5f, 1.0f), Held(3.0, false),
          Held(0.000001, true), Held(5.0, false)}},
        {"a dip of one axis restarts the hold",
         {Held(0, false), Held(2.0, false), Axes(0.5, 1.0f, 0.2f), Held(2.9, false), Held(0.2, true)}},
        {"the float nearest 0.9 counts as released",
         {Axes(0, justBelow, 1.0f), Axes(3.5, justBelow, 1.0f), Axes(3.5, 1.0f, justBelow),
          Axes(3.5, justBelow, justBelow)}},
        {"the float just above 0.9 counts as held",
         {Axes(0, justAbove, justAbove), {3.5, justAbove, justAbove, true, true}}},
        {"a NaN axis counts as released", {Axes(0, nan, 1.0f), Axes(3.5, nan, 1.0f), Axes(3.5, 1.0f, nan)}},
        {"an unreadable state counts as released",
         {Held(0, false), Held(2.0, false), Unreadable(0.5), Unreadable(5.0), Held(2.9, false), Held(0.2, true)}},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        vrrt::ScriptedRuntime runtime;
        // A fresh flag per case, so a raise left from an earlier case cannot count here.
        std::atomic<bool> requested{false};
        HeadsetPoller p(runtime.GetRuntime(), headset, VrToWorld(), requested, stopRequested);
        // The left controller sits at index 3; no right controller is scripted.
        runtime.SetDevicePose(3, ConnectedDevice());
        runtime.SetDeviceClass(3, DeviceClass::Controller);
        runtime.SetControllerRole(3, ControllerRole::LeftHand);
        // Earlier cases have advanced the shared clock, so each case restarts it.
        SetTestClock(kStartTime);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(p.TryInitialise());
        testing::internal::GetCapturedStdout();
        for (size_t i = 0; i < c.steps.size(); i++) {
            const HoldStep& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            AdvanceTestClock(step.advance);
            if (step.readable)
                runtime.SetControllerState(3, AxesState(step.a, step.b));
            else
                runtime.SetControllerStateUnreadable(3);
            p.PollOnce();
            // Exchange clears the flag, so each step sees only the raise from its own pass.
            EXPECT_EQ(requested.exchange(false), step.expectRequest);
        }
    }
}

// The first hold raises the flag at 3.5 s, and a second full hold raises it again while it is
// still set. One take must empty it: the raises do not queue.
TEST_F(HeadsetPollerTest, RequestStaysRaisedUntilTaken) {
    AddController({3, DeviceClass::Controller, ControllerRole::LeftHand, true});
    scripted.SetControllerState(3, AxesState(1.0f, 1.0f));
    ASSERT_TRUE(poller.TryInitialise());
    poller.PollOnce();
    AdvanceTestClock(3.5);
    poller.PollOnce();
    EXPECT_TRUE(tPoseRequested.load());
    // Released and held again while nobody consumed the first request.
    scripted.SetControllerState(3, AxesState(0.0f, 0.0f));
    poller.PollOnce();
    scripted.SetControllerState(3, AxesState(1.0f, 1.0f));
    AdvanceTestClock(3.5);
    poller.PollOnce();
    EXPECT_TRUE(TakeRequest());
    EXPECT_FALSE(tPoseRequested.load());
}

// The failed attempt at 1000 s does not start the hold; success at 1010 s does. So 1013 s, exactly
// 3 s, gives nothing, and 1013.1 s raises.
TEST_F(HeadsetPollerTest, HoldInProgressAtInitialisationCountsFromThen) {
    AddController({3, DeviceClass::Controller, ControllerRole::LeftHand, true});
    scripted.SetControllerState(3, AxesState(1.0f, 1.0f));
    scripted.SetInitOutcomes({InitError::RuntimeNotAvailable, InitError::None});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poller.TryInitialise());
    testing::internal::GetCapturedStderr();
    AdvanceTestClock(10.0);
    ASSERT_TRUE(poller.TryInitialise());
    poller.PollOnce();
    EXPECT_FALSE(TakeRequest());
    AdvanceTestClock(3.0);
    poller.PollOnce();
    EXPECT_FALSE(TakeRequest());
    AdvanceTestClock(0.1);
    poller.PollOnce();
    EXPECT_TRUE(TakeRequest());
}

// Which device's state the hold reads, and whether a 3.5 s hold then
// raises a request. Every device listed holds both axes.
TEST_F(HeadsetPollerTest, ControllerScanPicksTheLeftHand) {
    // A device list, and the index whose state the poller must read.
    struct Case {
        const char* name;
        std::vector<Controller> devices;
        int expectedStateIndex;  // -1: no state is ever read
    };
    const Controller left3 = {3, DeviceClass::Controller, ControllerRole::LeftHand, true};
    const Case cases[] = {
        {"one left controller", {left3}, 3},
        {"several left controllers: the highest index",
         {{2, DeviceClass::Controller, ControllerRole::LeftHand, true},
          {7, DeviceClass::Controller, ControllerRole::LeftHand, true},
          {5, DeviceClass::Controller, ControllerRole::RightHand, true},
          {9, DeviceClass::Controller, ControllerRole::Invalid, true}},
         7},
        {"left controller at index 0", {{0, DeviceClass::Controller, ControllerRole::LeftHand, true}}, -1},
        {"left controller not connected", {{4, DeviceClass::Controller, ControllerRole::LeftHand, false}}, -1},
        {"left-hand role on a device that is no controller",
         {{4, DeviceClass::GenericTracker, ControllerRole::LeftHand, true}}, -1},
        {"right controller only", {{5, DeviceClass::Controller, ControllerRole::RightHand, true}}, -1},
        {"no controller", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vrrt::ScriptedRuntime runtime;
        std::atomic<bool> requested{false};
        HeadsetPoller p(runtime.GetRuntime(), headset, VrToWorld(), requested, stopRequested);
        for (const Controller& device : c.devices) {
            vrrt::DevicePose pose = ConnectedDevice();
            pose.deviceIsConnected = device.connected;
            runtime.SetDevicePose(device.index, pose);
            runtime.SetDeviceClass(device.index, device.deviceClass);
            runtime.SetControllerRole(device.index, device.role);
            // Every device holds both axes, so any state read from it would raise a request.
            runtime.SetControllerState(device.index, AxesState(1.0f, 1.0f));
        }
        SetTestClock(kStartTime);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(p.TryInitialise());
        testing::internal::GetCapturedStdout();
        p.PollOnce();
        AdvanceTestClock(3.5);
        p.PollOnce();
        vrrt::ScriptedCallLog log = runtime.GetCallLog();
        if (c.expectedStateIndex < 0) {
            EXPECT_EQ(log.controllerStateCalls, 0);
        } else {
            // One state read in each of the two passes, both from the chosen index.
            EXPECT_EQ(log.controllerStateCalls, 2);
            EXPECT_EQ(log.lastControllerStateIndex, c.expectedStateIndex);
        }
        // Index 0 is tested apart because its case expects no read at all, while every other
        // expected index must raise.
        EXPECT_EQ(requested.load(), c.expectedStateIndex > 0);
    }
}

// Once both hands are found, the scan stops, so later passes make no class or role queries.
TEST_F(HeadsetPollerTest, ControllerIndicesStayFixedOnceBothAreFound) {
    AddController({3, DeviceClass::Controller, ControllerRole::LeftHand, true});
    AddController({5, DeviceClass::Controller, ControllerRole::RightHand, true});
    scripted.SetControllerState(3, AxesState(1.0f, 1.0f));
    scripted.SetControllerState(5, AxesState(0.0f, 0.0f));
    ASSERT_TRUE(poller.TryInitialise());
    poller.PollOnce();
    const vrrt::ScriptedCallLog afterScan = scripted.GetCallLog();
    // Roles are asked only of the two devices of controller class, 3 and 5.
    EXPECT_EQ(afterScan.controllerRoleCalls, 2);

    // Swap the hands and unplug the old left one: the indices do not move.
    AddController({3, DeviceClass::Controller, ControllerRole::RightHand, false});
    AddController({5, DeviceClass::Controller, ControllerRole::LeftHand, true});
    AdvanceTestClock(3.5);
    poller.PollOnce();
    const vrrt::ScriptedCallLog later = scripted.GetCallLog();
    EXPECT_EQ(later.deviceClassCalls, afterScan.deviceClassCalls);
    EXPECT_EQ(later.controllerRoleCalls, afterScan.controllerRoleCalls);
    // Index 3 is still read, though it is now a disconnected right hand; its held state then
    // raises at 3.5 s.
    EXPECT_EQ(later.lastControllerStateIndex, 3);
    EXPECT_TRUE(TakeRequest());
}

// With no right hand found, the scan repeats every pass, and a higher-indexed left controller
// replaces the earlier one.
TEST_F(HeadsetPollerTest, ScanGoesOnWhileOneIndexIsMissing) {
    AddController({3, DeviceClass::Controller, ControllerRole::LeftHand, true});
    scripted.SetControllerState(3, AxesState(0.0f, 0.0f));
    ASSERT_TRUE(poller.TryInitialise());
    poller.PollOnce();
    EXPECT_EQ(scripted.GetCallLog().lastControllerStateIndex, 3);
    const int rolesAfterFirstPass = scripted.GetCallLog().controllerRoleCalls;

    // A left controller appearing later at a higher index takes over.
    AddController({8, DeviceClass::Controller, ControllerRole::LeftHand, true});
    scripted.SetControllerState(8, AxesState(0.0f, 0.0f));
    poller.PollOnce();
    const vrrt::ScriptedCallLog log = scripted.GetCallLog();
    // The second pass asks the roles of both controllers, 3 and 8, again.
    EXPECT_EQ(log.controllerRoleCalls, rolesAfterFirstPass + 2);
    EXPECT_EQ(log.lastControllerStateIndex, 8);
}

// Runs the real loop on its own thread. The wait is only a guard against a
// loop that never ends; a hang ends this test program rather than leaving a
// thread behind that uses the fixture.
void RunUntilEnded(HeadsetPoller& p, const std::function<void()>& whileRunning) {
    // Set by the loop thread when Run returns, so the wait below can time out instead of blocking
    // for ever.
    std::promise<void> ended;
    std::future<void> endedFuture = ended.get_future();
    std::thread thread([&p, &ended] {
        p.Run();
        ended.set_value();
    });
    // Runs on the test thread while Run is looping; this is where a test sets the stop flag.
    whileRunning();
    if (endedFuture.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "HeadsetPoller::Run did not end after the stop\n");
        // Skips every destructor, including that of the still-joinable thread, so the program ends
        // at once without terminate.
        std::_Exit(1);
    }
    thread.join();
}

TEST_F(HeadsetPollerTest, RunWithAbsentRuntimeEndsAfterTheAttemptAndItsPause) {
    HeadsetPoller absent(vrrt::MakeAbsentRuntime(), headset, VrToWorld(), tPoseRequested, stopRequested);
    // Already set: the loop still makes its one attempt, pauses, then sees it.
    stopRequested.store(true);
    testing::internal::CaptureStderr();
    // Nothing to do while it runs: the stop is already set.
    RunUntilEnded(absent, [] {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VR init failed: RuntimeNotAvailable\n");
    DevicePoseSample sample;
    EXPECT_FALSE(headset->GetLatestDevicePose(sample));
    EXPECT_FALSE(tPoseRequested.load());
}

TEST_F(HeadsetPollerTest, RunRetriesUntilStopped) {
    // The test relies on every attempt failing until the stop.
    scripted.SetInitOutcomes({InitError::RuntimeNotAvailable});
    testing::internal::CaptureStderr();
    int attemptsAtStop = 0;
    RunUntilEnded(poller, [&] {
        EXPECT_TRUE(scripted.WaitForCallLog([](const vrrt::ScriptedCallLog& log) { return log.initCalls >= 2; },
                                            std::chrono::seconds(30)));
        attemptsAtStop = scripted.GetCallLog().initCalls;
        stopRequested.store(true);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // The flag is read after each pause, so at most an attempt that had
    // already got past that read follows the stop.
    const int attempts = scripted.GetCallLog().initCalls;
    EXPECT_GE(attempts, 2);
    // At most one attempt beyond the count seen when the stop was set.
    EXPECT_LE(attempts, attemptsAtStop + 1);
    std::string expected;
    for (int i = 0; i < attempts; i++)
        expected += "VR init failed: RuntimeNotAvailable\n";
    // One failure line per attempt, nothing else.
    EXPECT_EQ(err, expected);
}

// Other threads print while the VR thread retries, and a line written in
// pieces could be cut by theirs: the failure line reaches standard error's
// buffer as one write, "\n" included.
TEST_F(HeadsetPollerTest, RunWritesEachInitFailureLineInOneWrite) {
    scripted.SetInitOutcomes({InitError::InterfaceNotFound});
    stopRequested.store(true);  // one attempt and its pause
    WriteCallRecorder writes;
    // Sends std::cerr's output to the recorder for this scope, so each write call can be seen
    // apart.
    StreamBufferSwap toRecorder(std::cerr, &writes);
    // Waits for one line end in what was written, so the check below sees the whole line.
    RunUntilEnded(poller, [&] { EXPECT_TRUE(writes.WaitForLineEnds(1, std::chrono::seconds(30))); });
    // Exactly one write, holding the whole line with its line end.
    EXPECT_EQ(writes.Calls(), std::vector<std::string>{"VR init failed: InterfaceNotFound\n"});
}

TEST_F(HeadsetPollerTest, RunPollsTheHeadsetUntilStopped) {
    const float rows[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 1.5f}, {0, 0, 1, 2.5f}};
    // An identity rotation at VR position (0.5, 1.5, 2.5).
    scripted.SetDevicePose(0, MakePose(rows, true, true));
    int passesAtStop = 0;
    testing::internal::CaptureStdout();
    RunUntilEnded(poller, [&] {
        EXPECT_TRUE(scripted.WaitForCallLog([](const vrrt::ScriptedCallLog& log) { return log.poseCalls >= 3; },
                                            std::chrono::seconds(30)));
        passesAtStop = scripted.GetCallLog().poseCalls;
        stopRequested.store(true);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VR init success!\n");
    // A stop set just after the loop read the flag lets one more pass run.
    EXPECT_LE(scripted.GetCallLog().poseCalls, passesAtStop + 1);
    DevicePoseSample sample;
    ASSERT_TRUE(headset->GetLatestDevicePose(sample));
    // Mapped as (x, -z, y): (0.5, -2.5, 1.5).
    EXPECT_EQ(sample.position, Eigen::Vector3d(0.5, -2.5, 1.5));
}

}  // namespace
