#include "vr_runtime/vr_types.h"

#include <cstring>

namespace vrrt {

const char* InitErrorAsSymbol(InitError error) {
    switch (error) {
    case InitError::None: return "None";
    case InitError::RuntimeNotAvailable: return "RuntimeNotAvailable";
    case InitError::InterfaceNotFound: return "InterfaceNotFound";
    case InitError::RuntimeBusy: return "RuntimeBusy";
    }
    // Reached when a runtime hands back a number we do not know; the caller
    // prints the result, so it must stay a valid text.
    return "UnknownInitError";
}

DevicePose MakeEmptyDevicePose() {
    DevicePose pose;
    std::memset(&pose, 0, sizeof(pose));
    return pose;
}

}  // namespace vrrt
