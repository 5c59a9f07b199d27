#include "vr_runtime/absent_runtime.h"

namespace vrrt {

static InitError AbsentInit(void*, ApplicationType) {
    return InitError::RuntimeNotAvailable;
}

// The device queries can never be reached because initialisation never
// succeeds; they still answer "no device" so the table is complete.
static void AbsentGetPoses(void*, TrackingUniverse, float, DevicePose*, int) {}
static DeviceClass AbsentGetClass(void*, int) { return DeviceClass::Invalid; }
static ControllerRole AbsentGetRole(void*, int) { return ControllerRole::Invalid; }
static bool AbsentGetState(void*, int, ControllerState*) { return false; }

static const RuntimeTable AbsentRuntimeTable = {
    AbsentInit, AbsentGetPoses, AbsentGetClass, AbsentGetRole, AbsentGetState,
};

Runtime MakeAbsentRuntime() {
    return Runtime(&AbsentRuntimeTable, nullptr);
}

}  // namespace vrrt
