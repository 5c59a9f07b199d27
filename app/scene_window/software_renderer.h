#pragma once

#include <string>

namespace scene {

// True when the GL_RENDERER string names a driver that rasterises on the
// CPU (Mesa's llvmpipe, softpipe and swrast, SwiftShader, Windows' GDI
// Generic). On those every sample of a multisampled picture costs CPU time
// on every frame.
bool IsSoftwareRenderer(const std::string& rendererName);

}  // namespace scene
