#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <glm/glm.hpp>

namespace scene {

// A triangle mesh shown in the 3D window, placed in the world by one 4x4
// transform. Its geometry is kept on the CPU so that the scene can be built
// and inspected before (or without) a window; the renderer uploads it on the
// first frame that draws it.
class SurfaceMesh {
public:
    SurfaceMesh(const std::string& name, std::size_t registrationIndex);

    const std::string& GetName() const { return name; }

    // Replaces the whole transform (rotation, scale and translation).
    void SetTransform(const glm::mat4& transform);
    // Shifts the mesh in world space: the vector is added to the
    // translation column, whatever the rotation is.
    void Translate(const glm::vec3& delta);
    void ResetTransform();
    const glm::mat4& GetTransform() const { return transform; }

    void SetColor(const glm::vec3& color) { this->color = color; }
    const glm::vec3& GetColor() const { return color; }

    void SetEnabled(bool enabled) { this->enabled = enabled; }
    bool IsEnabled() const { return enabled; }

    std::size_t GetVertexCount() const { return positions.size() / 3; }
    std::size_t GetFaceCount() const { return indices.size() / 3; }
    glm::vec3 GetVertex(std::size_t i) const;
    glm::uvec3 GetFace(std::size_t i) const;

    // Flat x, y, z per vertex and i, j, k per triangle, for the renderer.
    const std::vector<float>& GetPositions() const { return positions; }
    const std::vector<std::uint32_t>& GetIndices() const { return indices; }
    // Grows every time the geometry is replaced, so the renderer can tell
    // whether its uploaded copy is stale.
    std::uint64_t GetGeometryVersion() const { return geometryVersion; }

    void ReplaceGeometry(std::vector<float> positions, std::vector<std::uint32_t> indices);

    // Handles of the uploaded copy, owned by the renderer. Kept as plain
    // unsigned ints so that this header needs no GL header.
    unsigned int gpuVertexArray = 0;
    unsigned int gpuVertexBuffer = 0;
    std::uint64_t gpuGeometryVersion = 0;
    int gpuVertexCount = 0;

private:
    std::string name;
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    std::uint64_t geometryVersion = 0;
    glm::mat4 transform = glm::mat4(1.0f);
    glm::vec3 color;
    bool enabled = true;
};

// The default colour of the n-th registered mesh. Deterministic, so a
// picture of the same scene always looks the same.
glm::vec3 DefaultMeshColor(std::size_t registrationIndex);

// Checks and stores a mesh given as flat arrays (vertex positions row by
// row, face indices row by row). Returns the mesh, or a null pointer after a
// message on standard error when the columns are not 3 or a face names a
// vertex that does not exist. A name already registered has its geometry
// replaced in place: the same pointer stays valid, the transform is reset
// and the colour kept.
SurfaceMesh* RegisterSurfaceMeshData(const std::string& name, long vertexColumns,
                                     std::vector<float> positions, long faceColumns,
                                     const std::vector<std::int64_t>& faceIndices);

// Any Eigen matrix with three columns: n x 3 vertex positions (float or
// double, either storage order) and m x 3 zero-based triangle indices.
template <typename VertexDerived, typename FaceDerived>
SurfaceMesh* RegisterSurfaceMesh(const std::string& name,
                                 const Eigen::MatrixBase<VertexDerived>& vertices,
                                 const Eigen::MatrixBase<FaceDerived>& faces) {
    static_assert(VertexDerived::ColsAtCompileTime == 3 || VertexDerived::ColsAtCompileTime == Eigen::Dynamic,
                  "vertices must have 3 columns");
    static_assert(FaceDerived::ColsAtCompileTime == 3 || FaceDerived::ColsAtCompileTime == Eigen::Dynamic,
                  "faces must have 3 columns");
    std::vector<float> positions;
    positions.reserve(static_cast<std::size_t>(vertices.size()));
    for (Eigen::Index r = 0; r < vertices.rows(); r++)
        for (Eigen::Index c = 0; c < vertices.cols(); c++)
            positions.push_back(static_cast<float>(vertices(r, c)));
    std::vector<std::int64_t> faceIndices;
    faceIndices.reserve(static_cast<std::size_t>(faces.size()));
    for (Eigen::Index r = 0; r < faces.rows(); r++)
        for (Eigen::Index c = 0; c < faces.cols(); c++)
            faceIndices.push_back(static_cast<std::int64_t>(faces(r, c)));
    return RegisterSurfaceMeshData(name, static_cast<long>(vertices.cols()), std::move(positions),
                                   static_cast<long>(faces.cols()), faceIndices);
}

// The mesh registered under this name, or a null pointer.
SurfaceMesh* GetSurfaceMesh(const std::string& name);
bool HasSurfaceMesh(const std::string& name);
// Meshes in registration order.
std::vector<SurfaceMesh*> GetSurfaceMeshes();
// The same, written over `meshes` so that a caller per frame can keep its storage.
void GetSurfaceMeshes(std::vector<SurfaceMesh*>& meshes);
void RemoveSurfaceMesh(const std::string& name);
void RemoveAllSurfaceMeshes();

}  // namespace scene
