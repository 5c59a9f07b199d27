/*
 * Keeps the meshes the window shows in one process-wide registry and implements each mesh's
 * geometry and transform operations. Registration checks flat arrays, then either replaces an
 * existing mesh's geometry in place or creates a new mesh whose default colour comes from a
 * running registration count. Removal does not delete GL objects; it queues their handles, which
 * the renderer later collects through TakeReleasedGpuHandles. A mesh pointer stays valid until
 * that mesh is removed.
 */
#include "scene_window/surface_mesh.h"

#include <iostream>
#include <memory>
#include <unordered_map>
#include <utility>

#include "console/console_text.h"
#include "scene_window/surface_mesh_registry.h"

namespace scene {

SurfaceMesh::SurfaceMesh(const std::string& name, std::size_t registrationIndex)
    : name(name), color(DefaultMeshColor(registrationIndex)) {}

void SurfaceMesh::SetTransform(const glm::mat4& transform) {
    this->transform = transform;
}

void SurfaceMesh::Translate(const glm::vec3& delta) {
    // glm is column-major: column 3 holds the translation.
    transform[3][0] += delta.x;
    transform[3][1] += delta.y;
    transform[3][2] += delta.z;
}

void SurfaceMesh::ResetTransform() {
    transform = glm::mat4(1.0f);
}

glm::vec3 SurfaceMesh::GetVertex(std::size_t i) const {
    // There is no bounds check, so i must be below GetVertexCount(); vertex 2 reads positions[6]
    // to positions[8].
    return glm::vec3(positions[3 * i + 0], positions[3 * i + 1], positions[3 * i + 2]);
}

glm::uvec3 SurfaceMesh::GetFace(std::size_t i) const {
    // As with GetVertex, i must be below GetFaceCount().
    return glm::uvec3(indices[3 * i + 0], indices[3 * i + 1], indices[3 * i + 2]);
}

void SurfaceMesh::ReplaceGeometry(std::vector<float> positions, std::vector<std::uint32_t> indices) {
    this->positions = std::move(positions);
    this->indices = std::move(indices);
    // A new mesh goes from version 0 to 1 on its first replacement while gpuGeometryVersion starts
    // at 0, so its first draw always sees a stale copy and uploads.
    geometryVersion++;
}

glm::vec3 DefaultMeshColor(std::size_t registrationIndex) {
    // Saturated but not garish, far apart in hue, and none of them close to
    // the grey background or grid, so every mesh stands out.
    static const glm::vec3 palette[] = {
        glm::vec3(0.902f, 0.494f, 0.133f),  // orange
        glm::vec3(0.204f, 0.596f, 0.859f),  // blue
        glm::vec3(0.180f, 0.800f, 0.443f),  // green
        glm::vec3(0.906f, 0.298f, 0.235f),  // red
        glm::vec3(0.608f, 0.349f, 0.714f),  // purple
        glm::vec3(0.945f, 0.769f, 0.059f),  // yellow
        glm::vec3(0.102f, 0.737f, 0.612f),  // teal
        glm::vec3(0.914f, 0.400f, 0.659f),  // pink
        glm::vec3(0.553f, 0.776f, 0.247f),  // lime
        glm::vec3(0.400f, 0.349f, 0.898f),  // indigo
        glm::vec3(0.827f, 0.600f, 0.400f),  // tan
        glm::vec3(0.400f, 0.800f, 0.898f),  // sky
    };
    const std::size_t count = sizeof(palette) / sizeof(palette[0]);
    // The palette wraps after 12 colours: index 13 gives 13 % 12 = 1, the same blue as index 1.
    return palette[registrationIndex % count];
}

//-----------------------------------------------------------------------------
// Registry
//-----------------------------------------------------------------------------

namespace {

struct MeshRegistry {
    // Each mesh is held by unique_ptr, so its address stays fixed when the vector grows; byName
    // and callers rely on that.
    std::vector<std::unique_ptr<SurfaceMesh>> meshes;  // registration order
    std::unordered_map<std::string, SurfaceMesh*> byName;
    // Only new names advance this count, not replacements or removals, so colours of removed
    // meshes are not reused until RemoveAllSurfaceMeshes resets it.
    std::size_t registrations = 0;
    // Filled by ReleaseGpuCopy and emptied by TakeReleasedGpuHandles.
    std::vector<GpuMeshHandles> releasedGpuHandles;
};

MeshRegistry& Registry() {
    static MeshRegistry registry;
    return registry;
}

void ReleaseGpuCopy(SurfaceMesh& mesh) {
    // A mesh that was never uploaded has both handles at 0 and queues nothing.
    if (mesh.gpuVertexArray != 0 || mesh.gpuVertexBuffer != 0)
        Registry().releasedGpuHandles.push_back(GpuMeshHandles{mesh.gpuVertexArray, mesh.gpuVertexBuffer});
    mesh.gpuVertexArray = 0;
    mesh.gpuVertexBuffer = 0;
    mesh.gpuGeometryVersion = 0;
    mesh.gpuVertexCount = 0;
}

}  // namespace

SurfaceMesh* RegisterSurfaceMeshData(const std::string& name, long vertexColumns,
                                     std::vector<float> positions, long faceColumns,
                                     const std::vector<std::int64_t>& faceIndices) {
    if (vertexColumns != 3 || faceColumns != 3) {
        WriteWhole(std::cerr, "Surface mesh \"", name, "\" not registered: vertices and faces need 3 columns, got ",
                   vertexColumns, " and ", faceColumns, "\n");
        return nullptr;
    }
    // Integer division drops a partial trailing row: 7 floats count as 2 vertices.
    const std::int64_t vertexCount = static_cast<std::int64_t>(positions.size() / 3);
    std::vector<std::uint32_t> indices;
    indices.reserve(faceIndices.size());
    for (std::size_t i = 0; i < faceIndices.size(); i++) {
        const std::int64_t index = faceIndices[i];
        // Every index is checked before anything is stored, so a rejected call leaves a mesh
        // already under this name untouched. The face number is the row: a bad value at position 7
        // is reported as face 7 / 3 = 2.
        if (index < 0 || index >= vertexCount) {
            WriteWhole(std::cerr, "Surface mesh \"", name, "\" not registered: face ", i / 3, " names vertex ", index,
                       " of ", vertexCount, "\n");
            return nullptr;
        }
        indices.push_back(static_cast<std::uint32_t>(index));
    }

    MeshRegistry& registry = Registry();
    auto found = registry.byName.find(name);
    if (found != registry.byName.end()) {
        SurfaceMesh* mesh = found->second;
        mesh->ReplaceGeometry(std::move(positions), std::move(indices));
        // A replaced mesh keeps its colour and enabled flag, and the registration count does not
        // advance.
        mesh->ResetTransform();
        return mesh;
    }
    // The count before the increment is the index, so the first mesh gets 0 and the first palette
    // colour.
    auto mesh = std::make_unique<SurfaceMesh>(name, registry.registrations);
    registry.registrations++;
    mesh->ReplaceGeometry(std::move(positions), std::move(indices));
    SurfaceMesh* result = mesh.get();
    registry.meshes.push_back(std::move(mesh));
    registry.byName[name] = result;
    return result;
}

SurfaceMesh* GetSurfaceMesh(const std::string& name) {
    MeshRegistry& registry = Registry();
    auto found = registry.byName.find(name);
    return found == registry.byName.end() ? nullptr : found->second;
}

bool HasSurfaceMesh(const std::string& name) {
    return GetSurfaceMesh(name) != nullptr;
}

std::vector<SurfaceMesh*> GetSurfaceMeshes() {
    std::vector<SurfaceMesh*> result;
    GetSurfaceMeshes(result);
    return result;
}

void GetSurfaceMeshes(std::vector<SurfaceMesh*>& meshes) {
    meshes.clear();
    for (const auto& mesh : Registry().meshes)
        meshes.push_back(mesh.get());
}

void RemoveSurfaceMesh(const std::string& name) {
    MeshRegistry& registry = Registry();
    auto found = registry.byName.find(name);
    if (found == registry.byName.end())
        return;
    SurfaceMesh* mesh = found->second;
    // The mesh is still owned by its unique_ptr in meshes, so the pointer stays usable until the
    // erase below.
    registry.byName.erase(found);
    for (auto it = registry.meshes.begin(); it != registry.meshes.end(); ++it) {
        if (it->get() == mesh) {
            // Its GL handles are queued before erase destroys the mesh.
            ReleaseGpuCopy(**it);
            registry.meshes.erase(it);
            break;
        }
    }
}

void RemoveAllSurfaceMeshes() {
    MeshRegistry& registry = Registry();
    for (auto& mesh : registry.meshes)
        ReleaseGpuCopy(*mesh);
    registry.meshes.clear();
    registry.byName.clear();
    // Resetting the count makes the next registered mesh start again at palette entry 0.
    registry.registrations = 0;
}

std::vector<GpuMeshHandles> TakeReleasedGpuHandles() {
    std::vector<GpuMeshHandles> handles;
    // Swapping hands the whole list over and leaves the registry's list empty, so each handle is
    // returned once.
    handles.swap(Registry().releasedGpuHandles);
    return handles;
}

}  // namespace scene
