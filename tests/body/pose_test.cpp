/*
 * Exercises Pose, a 4x4 transform built from a 3x3 block and a translation, whose quaternion is
 * read from the block. The tests cover the identity default and how the block and translation fill
 * the matrix. They also check that the quaternion follows the block but not the translation, and
 * that products apply in matrix order. Inverse is shown to be the general matrix inverse,
 * including for scaling and singular blocks. Construction from a raw matrix keeps whatever bottom
 * row it is given.
 */
#include "body/pose.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Right-handed turn about z by angle radians; at pi / 2 it carries (1, 0, 0) to (0, 1, 0).
Eigen::Matrix3d TurnAboutZ(double angle) {
    Eigen::Matrix3d r;
    r << std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1;
    return r;
}

TEST(Pose, DefaultIsIdentity) {
    Pose pose;
    EXPECT_EQ(pose.GetTransform(), Eigen::Matrix4d::Identity());
    const Eigen::Quaterniond q = pose.GetQuaternion();
    EXPECT_EQ(q.x(), 0.0);
    EXPECT_EQ(q.y(), 0.0);
    EXPECT_EQ(q.z(), 0.0);
    EXPECT_EQ(q.w(), 1.0);
}

TEST(Pose, RotationAndTranslationFillTheWholeMatrix) {
    Pose pose(TurnAboutZ(0.3), Eigen::Vector3d(1, 2, 3));
    Eigen::Matrix4d m = pose.GetTransform();
    // The bottom row is filled in as 0 0 0 1 when a pose is built from a block and a translation.
    EXPECT_EQ(m.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    EXPECT_EQ(pose.GetTranslation(), Eigen::Vector3d(1, 2, 3));

    Pose plain(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 2, 3));
    Eigen::Matrix4d expected;
    // The translation sits in the last column, above the 1.
    expected << 1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1;
    EXPECT_EQ(plain.GetTransform(), expected);
}

TEST(Pose, QuaternionFollowsRotationButNotTranslation) {
    Pose pose;
    pose.SetRotation(TurnAboutZ(M_PI / 2));
    const double h = std::sqrt(0.5);
    Eigen::Quaterniond q = pose.GetQuaternion();
    EXPECT_NEAR(q.x(), 0.0, 1e-15);
    EXPECT_NEAR(q.y(), 0.0, 1e-15);
    // A quarter turn about z has quaternion (0, 0, sqrt(0.5), sqrt(0.5)) in x, y, z, w order.
    EXPECT_NEAR(q.z(), h, 1e-15);
    EXPECT_NEAR(q.w(), h, 1e-15);

    pose.SetTranslation(Eigen::Vector3d(4, 5, 6));
    // Changing only the translation leaves the quaternion bit for bit the same.
    EXPECT_EQ(pose.GetQuaternion().coeffs(), q.coeffs());
    EXPECT_EQ(pose.GetTranslation(), Eigen::Vector3d(4, 5, 6));

    // A block that is not a rotation gives what the conversion gives, not
    // normalised: 2 Rz(90) has trace 2, so w = sqrt(3) / 2 and
    // z = (R10 - R01) * 0.5 / sqrt(3) = 2 / sqrt(3); |q| = sqrt(25 / 12).
    pose.SetRotation(2.0 * TurnAboutZ(M_PI / 2));
    const Eigen::Quaterniond stretched = pose.GetQuaternion();
    EXPECT_NEAR(stretched.x(), 0.0, 1e-15);
    EXPECT_NEAR(stretched.y(), 0.0, 1e-15);
    EXPECT_NEAR(stretched.z(), 2.0 / std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(stretched.w(), std::sqrt(3.0) / 2.0, 1e-15);
    EXPECT_NEAR(stretched.norm(), std::sqrt(25.0 / 12.0), 1e-15);
}

// Products multiply the 4x4 matrices. a * b moves by R_a t_b + t_a = (1, 0, 0), while b * a moves
// by R_b t_a = Rz(90) (1, 0, 0) = (0, 1, 0).
TEST(Pose, ProductOrderMatters) {
    Pose a(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 0, 0));
    Pose b(TurnAboutZ(M_PI / 2), Eigen::Vector3d::Zero());
    EXPECT_TRUE((a * b).GetTranslation().isApprox(Eigen::Vector3d(1, 0, 0)));
    EXPECT_TRUE((b * a).GetTranslation().isApprox(Eigen::Vector3d(0, 1, 0)));
    // the product's quaternion is that of R_A R_B
    EXPECT_NEAR((b * a).GetQuaternion().z(), std::sqrt(0.5), 1e-15);
}

TEST(Pose, InverseUndoesARigidPoseAndIsTheGeneralInverse) {
    const Eigen::Matrix3d r =
        Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
    Pose p(r, Eigen::Vector3d(0.3, -1.2, 2.0));
    EXPECT_TRUE((p * p.Inverse()).GetTransform().isApprox(Eigen::Matrix4d::Identity(), 1e-12));
    EXPECT_TRUE((p.Inverse() * p).GetTransform().isApprox(Eigen::Matrix4d::Identity(), 1e-12));
    // rigid inverse worked out by hand: R^T and -R^T t
    EXPECT_TRUE(p.Inverse().GetRotation().isApprox(r.transpose(), 1e-12));
    EXPECT_TRUE(p.Inverse().GetTranslation().isApprox(-r.transpose() * Eigen::Vector3d(0.3, -1.2, 2.0), 1e-12));
    const Eigen::Quaterniond qi = p.Inverse().GetQuaternion();
    const Eigen::Quaterniond qc = p.GetQuaternion().conjugate();
    // q and -q stand for the same rotation, so the test compares the absolute dot product with 1.
    EXPECT_NEAR(std::abs(qi.dot(qc)), 1.0, 1e-12);

    // The inverse is the general matrix inverse, not R^T and -R^T t.
    // Scaling by (2, 4, 0.5) after moving by (1, 2, 3): the inverse scales
    // by (0.5, 0.25, 2) and moves by (-1 / 2, -2 / 4, -3 / 0.5).
    Pose scaled(Eigen::Vector3d(2, 4, 0.5).asDiagonal().toDenseMatrix(), Eigen::Vector3d(1, 2, 3));
    const Pose inverse = scaled.Inverse();
    EXPECT_TRUE(inverse.GetRotation().isApprox(Eigen::Vector3d(0.5, 0.25, 2).asDiagonal().toDenseMatrix(), 1e-15));
    EXPECT_TRUE(inverse.GetTranslation().isApprox(Eigen::Vector3d(-0.5, -0.5, -6), 1e-15));

    // A flattened block has no inverse: the entries are not finite.
    Pose flat(Eigen::Vector3d(1, 1, 0).asDiagonal().toDenseMatrix(), Eigen::Vector3d(1, 2, 3));
    EXPECT_FALSE(flat.Inverse().GetTransform().allFinite()) << flat.Inverse().GetTransform();
}

TEST(Pose, AssignRecomputesAndSetTransformKeepsRowThree) {
    Pose source(TurnAboutZ(1.1), Eigen::Vector3d(1, 1, 1));
    Pose target;
    // After Assign, the target's matrix equals the source's and its quaternion matches the
    // source's.
    target.Assign(source);
    EXPECT_EQ(target.GetTransform(), source.GetTransform());
    EXPECT_TRUE(target.GetQuaternion().isApprox(source.GetQuaternion()));

    Eigen::Matrix4d odd = Eigen::Matrix4d::Identity();
    odd.row(3) << 1, 2, 3, 4;
    // Building from a full matrix keeps an arbitrary bottom row rather than resetting it to 0 0 0
    // 1.
    Pose raw(odd);
    EXPECT_EQ(raw.GetTransform().row(3), Eigen::RowVector4d(1, 2, 3, 4));
}

}  // namespace
