/*
 * Runtime::Init calls the table's init and, only on InitError::None, hands out a System that
 * shares the same table and context. Each System query first rejects a null table, a null output
 * or an index outside 0..63, answering as if no device existed, and only then forwards to the
 * table.
 */
#include "vr_runtime/vr_runtime.h"

namespace vrrt {

System Runtime::Init(InitError* error, ApplicationType applicationType) const {
    // The default result makes a null table, or a table without init, fail like an absent runtime.
    InitError result = InitError::RuntimeNotAvailable;
    if (table != nullptr && table->init != nullptr)
        result = table->init(context, applicationType);
    if (error != nullptr)
        *error = result;
    // Any error gives a default System, whose null table makes IsValid false and every query
    // empty.
    if (result != InitError::None)
        return System();
    return System(table, context);
}

void System::GetDeviceToAbsoluteTrackingPose(TrackingUniverse universe, float predictedSecondsFromNow,
                                             DevicePose* poses, int poseCount) const {
    if (poses == nullptr || poseCount <= 0)
        return;
    // Cleared first so that a runtime filling fewer entries, or a caller
    // asking for more than 64, never leaves stale data behind.
    for (int i = 0; i < poseCount; i++)
        poses[i] = MakeEmptyDevicePose();
    if (table == nullptr)
        return;
    // A caller asking for 100 poses gets all 100 cleared, but the runtime is asked for only 64, so
    // entries 64 to 99 stay empty.
    int runtimeCount = poseCount < kMaxDeviceCount ? poseCount : kMaxDeviceCount;
    table->getDeviceToAbsoluteTrackingPose(context, universe, predictedSecondsFromNow, poses, runtimeCount);
}

DeviceClass System::GetTrackedDeviceClass(int deviceIndex) const {
    if (table == nullptr || !IsDeviceIndex(deviceIndex))
        return DeviceClass::Invalid;
    return table->getTrackedDeviceClass(context, deviceIndex);
}

ControllerRole System::GetControllerRoleForTrackedDeviceIndex(int deviceIndex) const {
    if (table == nullptr || !IsDeviceIndex(deviceIndex))
        return ControllerRole::Invalid;
    return table->getControllerRoleForTrackedDeviceIndex(context, deviceIndex);
}

bool System::GetControllerState(int deviceIndex, ControllerState* state) const {
    // A null state is rejected here so that no runtime writes through a null pointer.
    if (table == nullptr || state == nullptr || !IsDeviceIndex(deviceIndex))
        return false;
    return table->getControllerState(context, deviceIndex, state);
}

}  // namespace vrrt
