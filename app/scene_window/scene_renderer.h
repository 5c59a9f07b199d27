#pragma once

#include <string>

#include <glm/glm.hpp>

namespace scene {

// Draws the 3D part of the window: background, ground grid and the
// registered surface meshes. Needs a current GL context for every call but
// the constructor; the GL objects live in scene_renderer.cpp.
class SceneRenderer {
public:
    // Compiles the shaders and builds the grid; false with a message in
    // `error` when the GL driver refuses. Draws with `samples` per pixel as
    // far as the driver allows, and with one on a software rasteriser.
    bool Create(int samples, const glm::vec3& up, std::string& error);
    // Deletes every GL object it made, the meshes' uploaded copies too.
    void Destroy();

    // Draws into the default framebuffer's back buffer, through the
    // multisampled target when there is one.
    void Draw(int framebufferWidth, int framebufferHeight, const glm::mat4& view,
              const glm::mat4& projection, const glm::vec3& viewDirection);

    int GetSamples() const { return samples; }
    const std::string& GetRendererName() const { return renderer; }

private:
    bool ResizeTarget(int width, int height);
    void DestroyTarget();
    void UploadStaleMeshes();
    void DrawGrid(const glm::mat4& viewProjection);
    void DrawMeshes(const glm::mat4& view, const glm::mat4& projection, const glm::vec3& viewDirection);

    int samples = 1;
    std::string renderer;
    unsigned int meshProgram = 0;
    unsigned int lineProgram = 0;
    unsigned int gridVertexArray = 0;
    unsigned int gridVertexBuffer = 0;
    int gridMinorVertexCount = 0;
    int gridMajorVertexCount = 0;
    unsigned int targetFramebuffer = 0;
    unsigned int targetColor = 0;
    unsigned int targetDepth = 0;
    int targetWidth = 0;
    int targetHeight = 0;
};

}  // namespace scene
