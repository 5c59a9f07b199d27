/*
 * Tests the registry of named surface meshes in scene. Registering copies Eigen vertex and face
 * matrices of any scalar type and storage order, and lookup is by exact name. Faces that name
 * missing vertices, and vertices without 3 columns, are refused with a message. Transforms are
 * replaced or shifted in world axes, registering a name again reuses its mesh, and default colours
 * follow registration order. No test calls Init; the fixture calls Shutdown after each test, and
 * the counts below assume the registry starts empty.
 */
#include <gtest/gtest.h>

#include <string>

#include <Eigen/Core>
#include <glm/glm.hpp>

#include "scene_window/scene_window.h"

namespace {

using RowMajorVertices = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;
using RowMajorFaces = Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>;

RowMajorVertices TriangleVertices() {
    // The comma initializer fills row by row, so each line is one vertex.
    RowMajorVertices v(3, 3);
    v << 0, 0, 0,
         1, 0, 0,
         0, 1, 0;
    return v;
}

RowMajorFaces OneFace() {
    RowMajorFaces f(1, 3);
    f << 0, 1, 2;
    return f;
}

class MeshRegistryTest : public ::testing::Test {
protected:
    // The counts in these tests assume each one starts with no meshes left over from the previous
    // test.
    void TearDown() override { scene::Shutdown(); }
};

TEST_F(MeshRegistryTest, MeshesAreFoundByNameAndMissingNamesYieldNull) {
    scene::SurfaceMesh* a = scene::RegisterSurfaceMesh("left_hip->left_knee", TriangleVertices(), OneFace());
    // The body model's own types: dynamic column-major float and int.
    Eigen::MatrixXf vertices = TriangleVertices();
    Eigen::MatrixXi faces = OneFace();
    scene::SurfaceMesh* b = scene::RegisterSurfaceMesh("Hmd", vertices, faces);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);

    EXPECT_EQ(scene::GetSurfaceMesh("left_hip->left_knee"), a);
    EXPECT_EQ(scene::GetSurfaceMesh("Hmd"), b);
    // Names match exactly: case counts, and the empty name finds nothing.
    EXPECT_EQ(scene::GetSurfaceMesh("hmd"), nullptr);
    EXPECT_EQ(scene::GetSurfaceMesh("Waist"), nullptr);
    EXPECT_EQ(scene::GetSurfaceMesh(""), nullptr);
    EXPECT_FALSE(scene::HasSurfaceMesh("Waist"));

    const std::vector<scene::SurfaceMesh*> all = scene::GetSurfaceMeshes();
    // Meshes are listed in registration order.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1], b);

    // Removing one name leaves the other mesh, and the pointer to it, as they were.
    scene::RemoveSurfaceMesh("left_hip->left_knee");
    EXPECT_EQ(scene::GetSurfaceMesh("left_hip->left_knee"), nullptr);
    EXPECT_EQ(scene::GetSurfaceMesh("Hmd"), b);
}

TEST_F(MeshRegistryTest, GeometryIsCopiedRowByRowWhateverTheStorageOrder) {
    Eigen::MatrixXd vertices(4, 3);  // column-major doubles
    // These are given row by row but stored by column; read from memory three at a time, vertex 1
    // would be (-1, 2, 5) instead of (4, 5, 6).
    vertices << 1, 2, 3,
                4, 5, 6,
                7, 8, 9,
                -1, -2, -3;
    Eigen::MatrixXi faces(2, 3);
    faces << 0, 1, 2,
             2, 3, 0;
    scene::SurfaceMesh* mesh = scene::RegisterSurfaceMesh("quad", vertices, faces);
    ASSERT_NE(mesh, nullptr);
    vertices.setZero();  // the mesh keeps its own copy
    faces.setZero();

    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    ASSERT_EQ(mesh->GetFaceCount(), 2u);
    EXPECT_EQ(mesh->GetVertex(1), glm::vec3(4, 5, 6));
    // Doubles come out as floats, and vertex 3 is the last row.
    EXPECT_EQ(mesh->GetVertex(3), glm::vec3(-1, -2, -3));
    EXPECT_EQ(mesh->GetFace(1), glm::uvec3(2, 3, 0));
}

TEST_F(MeshRegistryTest, FacesThatNameMissingVerticesAreRefused) {
    struct Case {
        const char* name;
        int index;
    };
    // 3 is one past the last of 3 vertices; 1 << 30 is 1073741824.
    const Case cases[] = {{"past_the_end", 3}, {"negative", -1}, {"far", 1 << 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowMajorFaces faces(2, 3);
        faces << 0, 1, 2,
                 0, c.index, 2;
        testing::internal::CaptureStderr();
        scene::SurfaceMesh* mesh = scene::RegisterSurfaceMesh(c.name, TriangleVertices(), faces);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mesh, nullptr);
        EXPECT_EQ(scene::GetSurfaceMesh(c.name), nullptr);
        // The message names the mesh, which here is the case's own name.
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
    }

    Eigen::MatrixXf twoColumns(3, 2);
    twoColumns.setZero();
    testing::internal::CaptureStderr();
    // Vertices need 3 columns; a matrix with two is refused with a message saying so.
    EXPECT_EQ(scene::RegisterSurfaceMesh("flat", twoColumns, OneFace()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("3 columns"), std::string::npos);
    // None of the four refused meshes was left registered.
    EXPECT_TRUE(scene::GetSurfaceMeshes().empty());
}

TEST_F(MeshRegistryTest, SetTransformReplacesAndTranslateShiftsInWorldSpace) {
    scene::SurfaceMesh* mesh = scene::RegisterSurfaceMesh("bone", TriangleVertices(), OneFace());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetTransform(), glm::mat4(1.0f));

    // A fresh mesh moved by (0, 2, 0) sits 2 m along +y, as the headset
    // mesh does until it is first placed.
    mesh->Translate(glm::vec3(0, 2, 0));
    // Identity plus a shift of (0, 2, 0) moves the point (1, 0, 0) to (1, 2, 0).
    EXPECT_EQ(mesh->GetTransform() * glm::vec4(1, 0, 0, 1), glm::vec4(1, 2, 0, 1));

    // Quarter turn about z (x goes to y), then a shift by (1, 2, 3).
    glm::mat4 turned(1.0f);
    // In glm, column 0 is where x goes, column 1 is where y goes, and column 3 is the shift.
    turned[0] = glm::vec4(0, 1, 0, 0);
    turned[1] = glm::vec4(-1, 0, 0, 0);
    turned[3] = glm::vec4(1, 2, 3, 1);
    mesh->SetTransform(turned);
    // The earlier translation is gone: (1,0,0) -> (0,1,0) + (1,2,3).
    EXPECT_EQ(mesh->GetTransform() * glm::vec4(1, 0, 0, 1), glm::vec4(1, 3, 3, 1));

    // Translation adds in world axes, not along the turned axes.
    mesh->Translate(glm::vec3(0, 2, 0));
    mesh->Translate(glm::vec3(0.5f, 0, -1));
    // The shifts add up in column 3: (1, 2, 3) + (0, 2, 0) + (0.5, 0, -1) = (1.5, 4, 2). The point
    // (1, 0, 0) turns to (0, 1, 0), which gives (1.5, 5, 2).
    EXPECT_EQ(mesh->GetTransform() * glm::vec4(1, 0, 0, 1), glm::vec4(1.5f, 5, 2, 1));
    EXPECT_EQ(mesh->GetTransform()[0], glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(mesh->GetTransform()[1], glm::vec4(-1, 0, 0, 0));

    glm::mat4 shifted(1.0f);
    shifted[3] = glm::vec4(5, 0, 0, 1);
    mesh->SetTransform(shifted);
    // The new transform drops both the quarter turn and the shifts: (1, 0, 0) + (5, 0, 0).
    EXPECT_EQ(mesh->GetTransform() * glm::vec4(1, 0, 0, 1), glm::vec4(6, 0, 0, 1));
}

TEST_F(MeshRegistryTest, RegisteringANameAgainReplacesTheGeometryInPlace) {
    scene::SurfaceMesh* first = scene::RegisterSurfaceMesh("box", TriangleVertices(), OneFace());
    scene::RegisterSurfaceMesh("other", TriangleVertices(), OneFace());
    ASSERT_NE(first, nullptr);
    first->Translate(glm::vec3(1, 1, 1));
    const glm::vec3 color = first->GetColor();

    RowMajorVertices bigger(4, 3);
    bigger << 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0;
    RowMajorFaces two(2, 3);
    two << 0, 1, 2, 0, 2, 3;
    scene::SurfaceMesh* second = scene::RegisterSurfaceMesh("box", bigger, two);

    // The same mesh object comes back with the new geometry. Its transform is identity again
    // despite the earlier shift, while its colour and its first place in the list are kept.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->GetVertexCount(), 4u);
    EXPECT_EQ(second->GetFaceCount(), 2u);
    EXPECT_EQ(second->GetTransform(), glm::mat4(1.0f));
    EXPECT_EQ(second->GetColor(), color);
    ASSERT_EQ(scene::GetSurfaceMeshes().size(), 2u);
    EXPECT_EQ(scene::GetSurfaceMeshes()[0], first);
}

TEST_F(MeshRegistryTest, DefaultColoursAreDistinctAndFollowRegistrationOrder) {
    std::vector<glm::vec3> colors;
    for (int i = 0; i < 8; i++)
        colors.push_back(scene::RegisterSurfaceMesh("m" + std::to_string(i), TriangleVertices(), OneFace())->GetColor());
    for (std::size_t i = 0; i < colors.size(); i++)
        for (std::size_t j = i + 1; j < colors.size(); j++)
            EXPECT_GT(glm::length(colors[i] - colors[j]), 0.15f) << i << " and " << j;

    // Same order, other names: same colours.
    scene::RemoveAllSurfaceMeshes();
    // After RemoveAllSurfaceMeshes the colour sequence starts over, whatever the names are.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(scene::RegisterSurfaceMesh("n" + std::to_string(i), TriangleVertices(), OneFace())->GetColor(),
                  colors[static_cast<std::size_t>(i)]);
}

}  // namespace
