#pragma once

#include "vr_runtime/vr_types.h"

// The seam between the tracking server and whatever VR runtime the process
// talks to. A runtime is a table of plain functions plus the context they
// act on; the server is handed a `Runtime` when it is constructed (the
// absent one in the program, a scripted one in tests) and never learns
// which it got.
namespace vrrt {

struct RuntimeTable {
    InitError (*init)(void* context, ApplicationType applicationType);
    // Fills poses[0..poseCount-1]; poseCount never exceeds kMaxDeviceCount.
    void (*getDeviceToAbsoluteTrackingPose)(void* context, TrackingUniverse universe, float predictedSecondsFromNow,
                                            DevicePose* poses, int poseCount);
    // Device indices passed below are always within 0..kMaxDeviceCount-1.
    DeviceClass (*getTrackedDeviceClass)(void* context, int deviceIndex);
    ControllerRole (*getControllerRoleForTrackedDeviceIndex)(void* context, int deviceIndex);
    bool (*getControllerState)(void* context, int deviceIndex, ControllerState* state);
};

// The device interface a successful initialisation hands out. A default
// `System` is "none": every query answers as if no device existed, so a
// caller that forgets to test it reads empty data rather than crashing.
class System {
public:
    System() = default;

    bool IsValid() const { return table != nullptr; }

    // Every entry of poses[0..poseCount-1] is written: entries past the
    // runtime's 64 devices read as empty poses.
    void GetDeviceToAbsoluteTrackingPose(TrackingUniverse universe, float predictedSecondsFromNow, DevicePose* poses,
                                         int poseCount) const;
    DeviceClass GetTrackedDeviceClass(int deviceIndex) const;
    ControllerRole GetControllerRoleForTrackedDeviceIndex(int deviceIndex) const;
    // False when the state could not be read; *state is then left as it was.
    bool GetControllerState(int deviceIndex, ControllerState* state) const;

private:
    friend class Runtime;
    System(const RuntimeTable* runtimeTable, void* runtimeContext) : table(runtimeTable), context(runtimeContext) {}

    const RuntimeTable* table = nullptr;
    void* context = nullptr;
};

// A cheap handle that may be copied freely; whoever provides the context
// must keep it alive for as long as any copy, or any `System` from it, is used.
class Runtime {
public:
    Runtime(const RuntimeTable* runtimeTable, void* runtimeContext) : table(runtimeTable), context(runtimeContext) {}

    // On success *error is InitError::None and the result is valid; on
    // failure the result is none. A null table behaves like an absent runtime.
    System Init(InitError* error, ApplicationType applicationType) const;

private:
    const RuntimeTable* table;
    void* context;
};

}  // namespace vrrt
