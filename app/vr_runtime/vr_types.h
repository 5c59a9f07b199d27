#pragma once

#include <cstdint>

// The records a VR runtime hands to the tracking server. They carry only
// what the server reads: device poses, device kinds, controller roles and
// controller axes.
namespace vrrt {

// Every runtime numbers its devices 0..63; index 0 is always the headset.
constexpr int kMaxDeviceCount = 64;
constexpr int kHeadsetDeviceIndex = 0;
constexpr int kControllerAxisCount = 5;

inline bool IsDeviceIndex(int deviceIndex) {
    return deviceIndex >= 0 && deviceIndex < kMaxDeviceCount;
}

enum class InitError : int32_t {
    None = 0,
    RuntimeNotAvailable,   // no runtime installed or running on this machine
    InterfaceNotFound,     // a runtime runs but does not offer the device interface we speak
    RuntimeBusy,           // the runtime is starting or shutting down; a later attempt may work
};

// Identifier-like text for an error, printed after "VR init failed: ".
// Never null: a value outside the enum yields "UnknownInitError".
const char* InitErrorAsSymbol(InitError error);

enum class ApplicationType : int32_t {
    Scene = 0,       // would own the headset's display
    Background,      // reads tracking only and never starts a runtime by itself
};

enum class TrackingUniverse : int32_t {
    Seated = 0,
    Standing,
    RawAndUncalibrated,   // the runtime's own space, before any user calibration
};

enum class DeviceClass : int32_t {
    Invalid = 0,   // no device at this index
    Headset,
    Controller,
    GenericTracker,
    TrackingReference,
};

enum class ControllerRole : int32_t {
    Invalid = 0,   // not a controller, or its hand is not known yet
    LeftHand,
    RightHand,
};

struct DevicePose {
    // Row-major 3x4: the left 3x3 block is the device's rotation into the
    // tracking space, the fourth column its position in metres.
    float deviceToAbsoluteTracking[3][4];
    bool poseIsValid;
    bool deviceIsConnected;
};

struct ControllerAxis {
    float x;
    float y;
};

struct ControllerState {
    ControllerAxis axes[kControllerAxisCount];
};

// All zero: a zero matrix, not valid, not connected. This is what a slot
// without a device reads as.
DevicePose MakeEmptyDevicePose();

}  // namespace vrrt
