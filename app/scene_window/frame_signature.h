#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

struct ImDrawData;

namespace scene {

class SurfaceMesh;

// Everything that decides the picture of one frame, as bytes: the
// framebuffer size, the camera, every mesh's identity, geometry version,
// upload, visibility, colour and transform, and the panels' draw lists.
// Two frames with equal signatures look the same. Written over `bytes`,
// whose storage is kept so that a warmed-up frame allocates nothing.
void FrameSignature(int framebufferWidth, int framebufferHeight, const glm::mat4& view, const glm::mat4& projection,
                    const std::vector<SurfaceMesh*>& meshes, const ImDrawData* panels, std::vector<std::uint8_t>& bytes);

}  // namespace scene
