/*
 * Stands behind a Runtime handle: GetRuntime pairs the static Table with this object as the
 * context, so calls made through a System land in the static Scripted functions, which cast the
 * context back. A test thread sets values through the setters while a polling thread reads them
 * through the table. Both sides use the one mutex, and every table call adds to callLog and then
 * wakes callLogged. WaitForCallLog waits on callLogged, so a test can block until the polling
 * thread has made the calls it expects.
 */
#include "vr_runtime/scripted_runtime.h"

namespace vrrt {

// The entries must stay in RuntimeTable's field order: init, poses, class, role, state.
const RuntimeTable ScriptedRuntime::Table = {
    ScriptedInit, ScriptedGetPoses, ScriptedGetClass, ScriptedGetRole, ScriptedGetState,
};

// Every one of the 64 slots starts as "no device", so reads of a slot the test never set look like
// an empty machine.
ScriptedRuntime::ScriptedRuntime() {
    for (int i = 0; i < kMaxDeviceCount; i++) {
        devicePoses[i] = MakeEmptyDevicePose();
        deviceClasses[i] = DeviceClass::Invalid;
        controllerRoles[i] = ControllerRole::Invalid;
        controllerStates[i] = ControllerState{};
        controllerStateReadable[i] = false;
    }
}

Runtime ScriptedRuntime::GetRuntime() {
    return Runtime(&Table, this);
}

void ScriptedRuntime::SetInitOutcomes(const std::vector<InitError>& outcomes) {
    std::lock_guard<std::mutex> lock(mutex);
    initOutcomes = outcomes;
    // Resetting the index makes a new script start from its first outcome, even after an earlier
    // script was partly used.
    nextInitOutcome = 0;
}

template <typename Value>
bool ScriptedRuntime::SetForDevice(Value (&values)[kMaxDeviceCount], int deviceIndex, const Value& value) {
    // The index is checked before locking, so an index outside 0..63 never touches the arrays.
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    values[deviceIndex] = value;
    return true;
}

bool ScriptedRuntime::SetDevicePose(int deviceIndex, const DevicePose& pose) {
    return SetForDevice(devicePoses, deviceIndex, pose);
}

bool ScriptedRuntime::SetDeviceClass(int deviceIndex, DeviceClass deviceClass) {
    return SetForDevice(deviceClasses, deviceIndex, deviceClass);
}

bool ScriptedRuntime::SetControllerRole(int deviceIndex, ControllerRole role) {
    return SetForDevice(controllerRoles, deviceIndex, role);
}

// Not built on SetForDevice because two arrays change together under one lock, so a reader never
// sees "readable" with the old state.
bool ScriptedRuntime::SetControllerState(int deviceIndex, const ControllerState& state) {
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    controllerStates[deviceIndex] = state;
    controllerStateReadable[deviceIndex] = true;
    return true;
}

bool ScriptedRuntime::SetControllerStateUnreadable(int deviceIndex) {
    // The stored state is kept; a later SetControllerState makes the device readable again with
    // the new state.
    return SetForDevice(controllerStateReadable, deviceIndex, false);
}

ScriptedCallLog ScriptedRuntime::GetCallLog() const {
    std::lock_guard<std::mutex> lock(mutex);
    return callLog;
}

bool ScriptedRuntime::WaitForCallLog(const std::function<bool(const ScriptedCallLog&)>& done,
                                     std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked before the first wait, so this returns true at once if done already
    // holds. done runs with the mutex held, so it must not call GetCallLog or any other locking
    // method of this object.
    return callLogged.wait_for(lock, timeout, [&] { return done(callLog); });
}

// The table's functions run on the caller's thread (the polling thread in
// the server); each takes the lock for the whole answer and wakes waiters
// after logging the call.

InitError ScriptedRuntime::ScriptedInit(void* context, ApplicationType applicationType) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    InitError outcome = InitError::None;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        if (!self->initOutcomes.empty()) {
            // With {RuntimeNotAvailable, None}, the first call returns RuntimeNotAvailable and
            // moves the index to 1. The second returns None, and since 1 + 1 < 2 is false the
            // index stays, so None repeats. With an empty list the outcome stays None.
            outcome = self->initOutcomes[self->nextInitOutcome];
            if (self->nextInitOutcome + 1 < self->initOutcomes.size())
                self->nextInitOutcome++;
        }
        self->callLog.initCalls++;
        self->callLog.lastApplicationType = applicationType;
    }
    // Waiters are woken after the lock is released, so a woken waiter can take the mutex at once
    // and see the logged call.
    self->callLogged.notify_all();
    return outcome;
}

void ScriptedRuntime::ScriptedGetPoses(void* context, TrackingUniverse universe, float predictedSecondsFromNow,
                                       DevicePose* poses, int poseCount) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // At most 64 entries are copied, however large poseCount is.
        for (int i = 0; i < poseCount && i < kMaxDeviceCount; i++)
            poses[i] = self->devicePoses[i];
        self->callLog.poseCalls++;
        self->callLog.lastUniverse = universe;
        self->callLog.lastPredictedSecondsFromNow = predictedSecondsFromNow;
        self->callLog.lastPoseCount = poseCount;
    }
    self->callLogged.notify_all();
}

template <typename Value>
Value ScriptedRuntime::ReadForDevice(const Value (&values)[kMaxDeviceCount], int deviceIndex, int& callCount) {
    // deviceIndex must be within 0..63; System checks it before any call reaches this function.
    Value value;
    {
        std::lock_guard<std::mutex> lock(mutex);
        value = values[deviceIndex];
        callCount++;
    }
    callLogged.notify_all();
    return value;
}

DeviceClass ScriptedRuntime::ScriptedGetClass(void* context, int deviceIndex) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    // The counter is passed by reference so that ReadForDevice increments it under the same lock
    // as the read.
    return self->ReadForDevice(self->deviceClasses, deviceIndex, self->callLog.deviceClassCalls);
}

ControllerRole ScriptedRuntime::ScriptedGetRole(void* context, int deviceIndex) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    return self->ReadForDevice(self->controllerRoles, deviceIndex, self->callLog.controllerRoleCalls);
}

bool ScriptedRuntime::ScriptedGetState(void* context, int deviceIndex, ControllerState* state) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    bool readable;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        readable = self->controllerStateReadable[deviceIndex];
        // When the state is unreadable, *state is left as it was, matching what
        // System::GetControllerState promises.
        if (readable)
            *state = self->controllerStates[deviceIndex];
        self->callLog.controllerStateCalls++;
        // The index is logged even for an unreadable read, so a test can check which device was
        // asked.
        self->callLog.lastControllerStateIndex = deviceIndex;
    }
    self->callLogged.notify_all();
    return readable;
}

}  // namespace vrrt
