/*
 * Checks the runtime that has no backend behind it. Every Init on it fails with
 * RuntimeNotAvailable and returns an invalid System, and a Runtime built from two null arguments
 * does the same. InitErrorAsSymbol gives each known error its own text and a fixed fallback for
 * numbers it does not know. A default-constructed System answers every query as if there were no
 * devices. FailureLine joins the symbol into the exact printed line, so the tests compare whole
 * lines and not just symbols.
 */
#include "vr_runtime/absent_runtime.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

// The polling thread prints exactly this on each failed attempt.
std::string FailureLine(vrrt::InitError error) {
    std::ostringstream out;
    out << "VR init failed: " << vrrt::InitErrorAsSymbol(error) << "\n";
    return out.str();
}

// Three attempts in a row show that a failure leaves nothing behind that would change the next
// attempt's outcome.
TEST(AbsentRuntime, EveryAttemptFailsAndPrintsRuntimeNotAvailable) {
    vrrt::Runtime runtime = vrrt::MakeAbsentRuntime();
    for (int attempt = 0; attempt < 3; attempt++) {
        // Starting from None means the expected RuntimeNotAvailable can only come from Init
        // writing the error.
        vrrt::InitError error = vrrt::InitError::None;
        vrrt::System system = runtime.Init(&error, vrrt::ApplicationType::Background);
        EXPECT_FALSE(system.IsValid());
        EXPECT_EQ(error, vrrt::InitError::RuntimeNotAvailable);
        EXPECT_EQ(FailureLine(error), "VR init failed: RuntimeNotAvailable\n");
    }
}

TEST(AbsentRuntime, NullTableActsAsAbsent) {
    // Both constructor arguments are null, and the result must still fail cleanly rather than
    // crash.
    vrrt::Runtime runtime(nullptr, nullptr);
    vrrt::InitError error = vrrt::InitError::None;
    EXPECT_FALSE(runtime.Init(&error, vrrt::ApplicationType::Background).IsValid());
    EXPECT_EQ(error, vrrt::InitError::RuntimeNotAvailable);
    // A caller that does not want the error must not crash either.
    EXPECT_FALSE(runtime.Init(nullptr, vrrt::ApplicationType::Background).IsValid());
}

// Each case pairs an enumerator with its expected text.
TEST(InitErrorSymbol, KnownErrorsHaveDistinctIdentifierTexts) {
    struct Case {
        vrrt::InitError error;
        const char* symbol;
    };
    const Case cases[] = {
        {vrrt::InitError::None, "None"},
        {vrrt::InitError::RuntimeNotAvailable, "RuntimeNotAvailable"},
        {vrrt::InitError::InterfaceNotFound, "InterfaceNotFound"},
        {vrrt::InitError::RuntimeBusy, "RuntimeBusy"},
    };
    // The set holds the texts; if two cases shared a text, its size would fall below the four
    // cases.
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_STREQ(vrrt::InitErrorAsSymbol(c.error), c.symbol);
        seen.insert(c.symbol);
    }
    EXPECT_EQ(seen.size(), std::size(cases));
}

// Both 9999 and -5 lie outside the known enumerators, which covers values on either side.
TEST(InitErrorSymbol, UnknownValueStillPrintsAText) {
    // A runtime may return a number newer than this build knows.
    const char* symbol = vrrt::InitErrorAsSymbol(static_cast<vrrt::InitError>(9999));
    // ASSERT stops the test here, so EXPECT_STREQ never receives a null pointer.
    ASSERT_NE(symbol, nullptr);
    // Going through FailureLine checks the whole printed line for an unknown value, not just the
    // symbol.
    EXPECT_EQ(FailureLine(static_cast<vrrt::InitError>(-5)), "VR init failed: UnknownInitError\n");
    EXPECT_STREQ(symbol, "UnknownInitError");
}

// A default-constructed System has no runtime behind it.
TEST(NoneSystem, AnswersAsIfNoDeviceExisted) {
    vrrt::System none;
    ASSERT_FALSE(none.IsValid());

    // Both entries start with their flags set and a nonzero matrix entry, so the checks below
    // prove the call overwrote them.
    vrrt::DevicePose poses[2];
    poses[0].poseIsValid = true;
    poses[0].deviceIsConnected = true;
    poses[0].deviceToAbsoluteTracking[1][3] = 7.0f;
    poses[1] = poses[0];
    none.GetDeviceToAbsoluteTrackingPose(vrrt::TrackingUniverse::RawAndUncalibrated, 0.0f, poses, 2);
    for (const vrrt::DevicePose& pose : poses) {
        EXPECT_FALSE(pose.poseIsValid);
        EXPECT_FALSE(pose.deviceIsConnected);
        EXPECT_EQ(pose.deviceToAbsoluteTracking[1][3], 0.0f);
    }

    // Indices 0 and 1 lie within the device range but still read as Invalid.
    EXPECT_EQ(none.GetTrackedDeviceClass(0), vrrt::DeviceClass::Invalid);
    EXPECT_EQ(none.GetControllerRoleForTrackedDeviceIndex(1), vrrt::ControllerRole::Invalid);
    vrrt::ControllerState state{};
    // The call returns false because no controller exists.
    EXPECT_FALSE(none.GetControllerState(1, &state));
}

}  // namespace
