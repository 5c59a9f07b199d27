#pragma once

#include <climits>
#include <cstdint>

#include "tracking/tracker_server.h"
#include "vr_runtime/vr_runtime.h"

// A server for a test or a benchmark: any free listen port, publishing to
// the caller's listener, the caller's VR runtime, a headless window that
// runs until closed and the repository's headset mesh.
inline TrackerServerOptions InProcessServerOptions(uint16_t publishPort, const vrrt::Runtime& runtime) {
    TrackerServerOptions options;
    options.listenPort = 0;
    options.publishPort = publishPort;
    options.vrRuntime = runtime;
    options.headlessWindow = true;
    options.headlessFrames = INT_MAX;
    options.headsetMeshPath = PELMORA_SOURCE_DIR "/assets/generic_hmd.obj";
    return options;
}
