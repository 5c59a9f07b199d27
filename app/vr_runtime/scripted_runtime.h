#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "vr_runtime/vr_runtime.h"

namespace vrrt {

// What the scripted runtime has been asked so far, for tests to check that
// the caller passed the right values and did not ask more than it should.
struct ScriptedCallLog {
    int initCalls = 0;
    ApplicationType lastApplicationType = ApplicationType::Scene;

    int poseCalls = 0;
    TrackingUniverse lastUniverse = TrackingUniverse::Seated;
    float lastPredictedSecondsFromNow = 0.0f;
    int lastPoseCount = 0;

    int deviceClassCalls = 0;
    int controllerRoleCalls = 0;
    int controllerStateCalls = 0;
    int lastControllerStateIndex = -1;
};

// A runtime that a test drives: it answers with whatever the test set last,
// and logs every call. One thread (the test) may set values while another
// (a polling thread) reads them through a `System`; a mutex inside keeps
// each answer whole, so a pose is never half old and half new.
//
// Starts with no device: all poses empty, every class Invalid, every role
// Invalid, no controller state readable, and initialisation succeeding.
class ScriptedRuntime {
public:
    ScriptedRuntime();
    ScriptedRuntime(const ScriptedRuntime&) = delete;
    ScriptedRuntime& operator=(const ScriptedRuntime&) = delete;

    // The handle to hand to the code under test; this object must outlive it.
    Runtime GetRuntime();

    // Outcomes of successive initialisations, in order. The last one repeats
    // once the list is used up, so {RuntimeNotAvailable} fails forever and
    // {RuntimeNotAvailable, None} fails once, then always succeeds. An empty
    // list means every attempt succeeds. Restarts from the first outcome.
    void SetInitOutcomes(const std::vector<InitError>& outcomes);

    // Setters return false, and change nothing, for an index outside 0..63.
    bool SetDevicePose(int deviceIndex, const DevicePose& pose);
    bool SetDeviceClass(int deviceIndex, DeviceClass deviceClass);
    bool SetControllerRole(int deviceIndex, ControllerRole role);
    bool SetControllerState(int deviceIndex, const ControllerState& state);
    // The next reads of this device's state fail, as for a controller that
    // went to sleep.
    bool SetControllerStateUnreadable(int deviceIndex);

    ScriptedCallLog GetCallLog() const;

    // Blocks until `done` holds for the call log, or the timeout passes;
    // returns whether it held. Lets a test wait for a polling thread to have
    // made some number of calls instead of sleeping a guessed time.
    bool WaitForCallLog(const std::function<bool(const ScriptedCallLog&)>& done, std::chrono::milliseconds timeout);

private:
    // Stores one device's value under the lock; false for an index outside 0..63.
    template <typename Value>
    bool SetForDevice(Value (&values)[kMaxDeviceCount], int deviceIndex, const Value& value);
    // Reads one device's value and counts the call, under the lock.
    template <typename Value>
    Value ReadForDevice(const Value (&values)[kMaxDeviceCount], int deviceIndex, int& callCount);

    static InitError ScriptedInit(void* context, ApplicationType applicationType);
    static void ScriptedGetPoses(void* context, TrackingUniverse universe, float predictedSecondsFromNow,
                                 DevicePose* poses, int poseCount);
    static DeviceClass ScriptedGetClass(void* context, int deviceIndex);
    static ControllerRole ScriptedGetRole(void* context, int deviceIndex);
    static bool ScriptedGetState(void* context, int deviceIndex, ControllerState* state);
    static const RuntimeTable Table;

    mutable std::mutex mutex;
    std::condition_variable callLogged;

    std::vector<InitError> initOutcomes;
    size_t nextInitOutcome = 0;
    DevicePose devicePoses[kMaxDeviceCount];
    DeviceClass deviceClasses[kMaxDeviceCount];
    ControllerRole controllerRoles[kMaxDeviceCount];
    ControllerState controllerStates[kMaxDeviceCount];
    bool controllerStateReadable[kMaxDeviceCount];
    ScriptedCallLog callLog;
};

}  // namespace vrrt
