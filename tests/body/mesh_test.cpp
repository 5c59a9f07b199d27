#include "body/bone_mesh.h"
#include "body/box_mesh.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

struct RotationCase {
    const char* label;
    Eigen::Vector3f from, to;
    Eigen::Vector4f expectedXyzw;
};

TEST(RotationBetweenVectors, CasesWorkedOutByHand) {
    const float h = std::sqrt(0.5f);
    const RotationCase cases[] = {
        {"same direction", {0, 0, 1}, {0, 0, 1}, {0, 0, 0, 1}},
        {"same direction, longer", {0, 0, 1}, {0, 0, 5}, {0, 0, 0, 1}},
        {"opposite, x-based axis", {0, 0, 1}, {0, 0, -1}, {0, -1, 0, 0}},
        {"opposite along x, y-based axis", {1, 0, 0}, {-1, 0, 0}, {0, 0, -1, 0}},
        {"quarter turn about +y", {0, 0, 1}, {1, 0, 0}, {0, h, 0, h}},
        {"zero target", {0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}},
        // a = (1, 2, 3) / sqrt(14); the axis (1, 0, 0) x a = (0, -3, 2) / sqrt(14)
        // is normalised to (0, -3, 2) / sqrt(13)
        {"opposite off the axes", {1, 2, 3}, {-2, -4, -6}, {0, -3 / std::sqrt(13.0f), 2 / std::sqrt(13.0f), 0}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Eigen::Quaternionf q = RotationBetweenVectors(c.from, c.to);
        EXPECT_TRUE(q.coeffs().isApprox(c.expectedXyzw, 1e-6f)) << q.coeffs().transpose();
    }
}

TEST(RotationBetweenVectors, TurnsFromOntoToForArbitraryDirections) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; i++) {
        const Eigen::Vector3f from(u(rng), u(rng), u(rng));
        const Eigen::Vector3f to(u(rng), u(rng), u(rng));
        const Eigen::Quaternionf q = RotationBetweenVectors(from, to);
        EXPECT_NEAR(q.norm(), 1.0f, 1e-5f);
        const Eigen::Vector3f turned = q * from.normalized();
        EXPECT_TRUE(turned.isApprox(to.normalized(), 1e-4f)) << turned.transpose() << " vs " << to.normalized().transpose();
        // shortest rotation: the axis is at right angles to both vectors
        EXPECT_NEAR(q.vec().dot(from), 0.0f, 1e-5f);
        EXPECT_NEAR(q.vec().dot(to), 0.0f, 1e-5f);
    }
}

static const int kBoneFaces[8][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1},
                                     {5, 1, 2}, {5, 2, 3}, {5, 3, 4}, {5, 4, 1}};

void ExpectVertices(const VertexMatrix& v, const std::vector<Eigen::Vector3f>& expected) {
    ASSERT_EQ(v.rows(), static_cast<Eigen::Index>(expected.size()));
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_TRUE(v.row(i).transpose().isApprox(expected[i], 1e-6f) ||
                    (v.row(i).transpose() - expected[i]).norm() < 1e-6f)
            << "vertex " << i << ": " << v.row(i) << " expected " << expected[i].transpose();
}

TEST(CreateBoneMesh, ShapeAlongPlusAndMinusZAndAlongX) {
    VertexMatrix v;
    FaceMatrix f;
    CreateBoneMesh(v, f, 1.0f, Eigen::Vector3f(0, 0, 1));
    ExpectVertices(v, {{0, 0, 0}, {0.1f, 0.1f, 0.2f}, {0.1f, -0.1f, 0.2f}, {-0.1f, -0.1f, 0.2f}, {-0.1f, 0.1f, 0.2f}, {0, 0, 1}});
    ASSERT_EQ(f.rows(), 8);
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(f(i, k), kBoneFaces[i][k]);

    // half turn about -y: (x, y, z) -> (-x, y, -z)
    CreateBoneMesh(v, f, 1.0f, Eigen::Vector3f(0, 0, -1));
    ExpectVertices(v, {{0, 0, 0}, {-0.1f, 0.1f, -0.2f}, {-0.1f, -0.1f, -0.2f}, {0.1f, -0.1f, -0.2f}, {0.1f, 0.1f, -0.2f}, {0, 0, -1}});

    // quarter turn about +y: (x, y, z) -> (z, y, -x); length 0.5
    CreateBoneMesh(v, f, 0.5f, Eigen::Vector3f(1, 0, 0));
    ExpectVertices(v, {{0, 0, 0}, {0.1f, 0.05f, -0.05f}, {0.1f, -0.05f, -0.05f}, {0.1f, -0.05f, 0.05f}, {0.1f, 0.05f, 0.05f}, {0.5f, 0, 0}});

    // Opposite to +z but off the axes by less than the threshold of the
    // opposite case (cos = -1 / sqrt(1 + 1e-6), below -0.999999): the same
    // half turn about -y as for -z, so the bone ends at (0, 0, -1).
    CreateBoneMesh(v, f, 1.0f, Eigen::Vector3f(0.0006f, 0.0008f, -1.0f).normalized());
    ExpectVertices(v, {{0, 0, 0}, {-0.1f, 0.1f, -0.2f}, {-0.1f, -0.1f, -0.2f}, {0.1f, -0.1f, -0.2f}, {0.1f, 0.1f, -0.2f}, {0, 0, -1}});

    // Off the axes and pointing down, d = (2, 1, -2) / 3: the shortest turn
    // about z x d by the angle between them, here from Eigen's angle-axis.
    const Eigen::Vector3f d = Eigen::Vector3f(2.0f, 1.0f, -2.0f) / 3.0f;
    const Eigen::Vector3f axis = Eigen::Vector3f::UnitZ().cross(d).normalized();
    const Eigen::Matrix3f turn = Eigen::AngleAxisf(std::acos(d.z()), axis).toRotationMatrix();
    CreateBoneMesh(v, f, 1.0f, d);
    ExpectVertices(v, {{0, 0, 0}, turn * Eigen::Vector3f(0.1f, 0.1f, 0.2f), turn * Eigen::Vector3f(0.1f, -0.1f, 0.2f),
                       turn * Eigen::Vector3f(-0.1f, -0.1f, 0.2f), turn * Eigen::Vector3f(-0.1f, 0.1f, 0.2f), d});
}

TEST(CreateBoneMesh, ZeroLengthCollapsesToOriginAndResizesAnyInput) {
    VertexMatrix v = VertexMatrix::Constant(11, 3, 9.0f);
    FaceMatrix f = FaceMatrix::Constant(2, 3, 7);
    CreateBoneMesh(v, f, 0.0f, Eigen::Vector3f::Zero());
    ASSERT_EQ(v.rows(), 6);
    ASSERT_EQ(f.rows(), 8);
    EXPECT_EQ(v, VertexMatrix::Zero(6, 3));
    EXPECT_EQ(f(7, 0), 5);
    EXPECT_EQ(f(7, 2), 1);
}

TEST(CreateBoxMesh, TrackerBoxCornersAndFaces) {
    VertexMatrix v = VertexMatrix::Constant(3, 3, 1.0f);
    FaceMatrix f = FaceMatrix::Constant(40, 3, 1);
    CreateBoxMesh(v, f, 0.02f, 0.035f, 0.041f);
    ASSERT_EQ(v.rows(), 8);
    ASSERT_EQ(f.rows(), 12);
    EXPECT_FLOAT_EQ(v.col(0).maxCoeff(), 0.01f);
    EXPECT_FLOAT_EQ(v.col(1).minCoeff(), -0.0175f);
    EXPECT_FLOAT_EQ(v.col(2).maxCoeff(), 0.0205f);
    EXPECT_TRUE(v.row(0).isApprox(Eigen::RowVector3f(-0.01f, -0.0175f, -0.0205f)));
    EXPECT_TRUE(v.row(6).isApprox(Eigen::RowVector3f(0.01f, 0.0175f, 0.0205f)));

    // The rows exactly, winding included: the bottom pair faces into the
    // box, the other ten face out.
    const int boxFaces[12][3] = {{0, 1, 2}, {2, 3, 0}, {0, 1, 5}, {5, 4, 0}, {1, 2, 6}, {6, 5, 1},
                                 {2, 3, 7}, {7, 6, 2}, {3, 0, 4}, {4, 7, 3}, {4, 5, 6}, {4, 6, 7}};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(f.row(i), Eigen::RowVector3i(boxFaces[i][0], boxFaces[i][1], boxFaces[i][2])) << "face " << i;

    // Every face has all its corners on one side of the box, and every side
    // carries exactly two faces.
    int perSide[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; i++) {
        bool found = false;
        for (int axis = 0; axis < 3 && !found; axis++) {
            for (int sign = 0; sign < 2 && !found; sign++) {
                const float value = v(f(i, 0), axis);
                if ((value > 0) != (sign == 1))
                    continue;
                if (v(f(i, 1), axis) == value && v(f(i, 2), axis) == value) {
                    perSide[axis * 2 + sign]++;
                    found = true;
                }
            }
        }
        EXPECT_TRUE(found) << "face " << i;
    }
    for (int side = 0; side < 6; side++)
        EXPECT_EQ(perSide[side], 2) << "side " << side;
}

}  // namespace
