#pragma once

#include "vr_runtime/vr_runtime.h"

namespace vrrt {

// The runtime of a machine without any VR runtime installed, which is every
// machine this program is built for today: each initialisation fails with
// InitError::RuntimeNotAvailable and no device is ever seen.
Runtime MakeAbsentRuntime();

}  // namespace vrrt
