#pragma once

#include <vector>

namespace scene {

// GL objects of meshes that were removed or replaced while a window may
// still own them; the renderer deletes them on its next frame or at
// shutdown, where a GL context is current.
struct GpuMeshHandles {
    unsigned int vertexArray;
    unsigned int vertexBuffer;
};

std::vector<GpuMeshHandles> TakeReleasedGpuHandles();

}  // namespace scene
