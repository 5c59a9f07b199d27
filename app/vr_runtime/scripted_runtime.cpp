#include "scripted_runtime.h"

namespace vrrt {

static bool IsDeviceIndex(int deviceIndex) {
    return deviceIndex >= 0 && deviceIndex < kMaxDeviceCount;
}

const RuntimeTable ScriptedRuntime::Table = {
    ScriptedInit, ScriptedGetPoses, ScriptedGetClass, ScriptedGetRole, ScriptedGetState,
};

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
    nextInitOutcome = 0;
}

bool ScriptedRuntime::SetDevicePose(int deviceIndex, const DevicePose& pose) {
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    devicePoses[deviceIndex] = pose;
    return true;
}

bool ScriptedRuntime::SetDeviceClass(int deviceIndex, DeviceClass deviceClass) {
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    deviceClasses[deviceIndex] = deviceClass;
    return true;
}

bool ScriptedRuntime::SetControllerRole(int deviceIndex, ControllerRole role) {
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    controllerRoles[deviceIndex] = role;
    return true;
}

bool ScriptedRuntime::SetControllerState(int deviceIndex, const ControllerState& state) {
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    controllerStates[deviceIndex] = state;
    controllerStateReadable[deviceIndex] = true;
    return true;
}

bool ScriptedRuntime::SetControllerStateUnreadable(int deviceIndex) {
    if (!IsDeviceIndex(deviceIndex))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    controllerStateReadable[deviceIndex] = false;
    return true;
}

ScriptedCallLog ScriptedRuntime::GetCallLog() const {
    std::lock_guard<std::mutex> lock(mutex);
    return callLog;
}

bool ScriptedRuntime::WaitForCallLog(const std::function<bool(const ScriptedCallLog&)>& done,
                                     std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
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
            outcome = self->initOutcomes[self->nextInitOutcome];
            if (self->nextInitOutcome + 1 < self->initOutcomes.size())
                self->nextInitOutcome++;
        }
        self->callLog.initCalls++;
        self->callLog.lastApplicationType = applicationType;
    }
    self->callLogged.notify_all();
    return outcome;
}

void ScriptedRuntime::ScriptedGetPoses(void* context, TrackingUniverse universe, float predictedSecondsFromNow,
                                       DevicePose* poses, int poseCount) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        for (int i = 0; i < poseCount && i < kMaxDeviceCount; i++)
            poses[i] = self->devicePoses[i];
        self->callLog.poseCalls++;
        self->callLog.lastUniverse = universe;
        self->callLog.lastPredictedSecondsFromNow = predictedSecondsFromNow;
        self->callLog.lastPoseCount = poseCount;
    }
    self->callLogged.notify_all();
}

DeviceClass ScriptedRuntime::ScriptedGetClass(void* context, int deviceIndex) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    DeviceClass deviceClass;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        deviceClass = self->deviceClasses[deviceIndex];
        self->callLog.deviceClassCalls++;
    }
    self->callLogged.notify_all();
    return deviceClass;
}

ControllerRole ScriptedRuntime::ScriptedGetRole(void* context, int deviceIndex) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    ControllerRole role;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        role = self->controllerRoles[deviceIndex];
        self->callLog.controllerRoleCalls++;
    }
    self->callLogged.notify_all();
    return role;
}

bool ScriptedRuntime::ScriptedGetState(void* context, int deviceIndex, ControllerState* state) {
    ScriptedRuntime* self = static_cast<ScriptedRuntime*>(context);
    bool readable;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        readable = self->controllerStateReadable[deviceIndex];
        if (readable)
            *state = self->controllerStates[deviceIndex];
        self->callLog.controllerStateCalls++;
        self->callLog.lastControllerStateIndex = deviceIndex;
    }
    self->callLogged.notify_all();
    return readable;
}

}  // namespace vrrt
