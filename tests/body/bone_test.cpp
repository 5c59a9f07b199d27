/*
 * Checks that a Bone takes its length and direction from the child joint's local translation, and
 * that its mesh is exactly what CreateBoneMesh gives for those. The second test shows these are
 * computed once, at construction: rotating the child afterwards changes nothing. It also checks
 * that the bone's global pose is the parent's and not the child's.
 */
#include "body/bone.h"
#include "body/bone_mesh.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Sets only the local translation; the joint's global pose keeps whatever Joint starts with.
std::shared_ptr<Joint> JointWithLocalTranslation(const char* name, const Eigen::Vector3d& t) {
    auto joint = std::make_shared<Joint>(name);
    joint->localPose.SetTranslation(t);
    return joint;
}

struct BoneCase {
    Eigen::Vector3d offset;
    float length;
    Eigen::Vector3f direction;
};

// The offset (0.3, 0, -0.4) has length 0.5, giving direction (0.6, 0, -0.8); a zero offset must
// give zero length and a zero direction.
TEST(Bone, LengthAndDirectionFromTheChildsRestOffset) {
    const BoneCase cases[] = {
        {{0, 0, 0.5}, 0.5f, {0, 0, 1}},
        {{0.3, 0, -0.4}, 0.5f, {0.6f, 0, -0.8f}},
        {{0, 0, 0}, 0.0f, {0, 0, 0}},
    };
    for (const BoneCase& c : cases) {
        auto parent = std::make_shared<Joint>("hips");
        auto child = JointWithLocalTranslation("spine", c.offset);
        Bone bone("hips->spine", parent, child);
        EXPECT_EQ(bone.name, "hips->spine");
        EXPECT_FLOAT_EQ(bone.length, c.length);
        EXPECT_NEAR((bone.direction - c.direction).norm(), 0.0f, 1e-7f) << bone.direction.transpose();

        VertexMatrix expectedVertices;
        FaceMatrix expectedFaces;
        // The expected mesh comes from the same builder, called with the expected length and
        // direction.
        CreateBoneMesh(expectedVertices, expectedFaces, c.length, c.direction);
        EXPECT_EQ(bone.vertices, expectedVertices);
        EXPECT_EQ(bone.faces, expectedFaces);
    }
}

TEST(Bone, MadeOnceAndDrawnInTheParentsFrame) {
    auto parent = std::make_shared<Joint>("left_elbow");
    // The parent and child global translations differ by 0.295 along y, matching the child's local
    // offset.
    parent->globalPose.SetTranslation(Eigen::Vector3d(0, 0.49, 1.377));
    auto child = JointWithLocalTranslation("left_carpus", Eigen::Vector3d(0, 0.295, 0));
    child->globalPose.SetTranslation(Eigen::Vector3d(0, 0.785, 1.377));
    Bone bone("left_elbow->left_carpus", parent, child);
    const VertexMatrix vertices = bone.vertices;

    // The child rotates only after the bone is built.
    child->localPose.SetRotation(Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitX()).toRotationMatrix());
    EXPECT_FLOAT_EQ(bone.length, 0.295f);
    EXPECT_EQ(bone.direction, Eigen::Vector3f(0, 1, 0));
    EXPECT_EQ(bone.vertices, vertices);

    EXPECT_EQ(bone.GetGlobalPose().GetTransform(), parent->GetGlobalPose().GetTransform());
    // Only the child's translation differs from the parent's, so a bone that followed the child
    // would fail here.
    EXPECT_NE(bone.GetGlobalPose().GetTransform(), child->GetGlobalPose().GetTransform());
}

}  // namespace
