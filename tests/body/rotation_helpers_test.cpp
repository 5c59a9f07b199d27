/*
 * Checks the free rotation helpers against Eigen's own constructions: angle wrapping,
 * yaw-pitch-roll conversions, rotation vectors, quaternion integration, the skew matrix, tilt from
 * a measured acceleration, and interpolating and composing transforms. Each test builds its
 * expected value a second way, from angle-axis factors, quaternion products or cross products, and
 * compares within a tolerance. The helpers share no state, so the tests can run in any order. The
 * random Euler cases use a fixed seed, so a failure repeats on every run.
 */
#include "body/angle_difference.h"
#include "body/euler_angles.h"
#include "body/rotation_vector.h"
#include "body/tilt_from_acceleration.h"
#include "body/transform_helpers.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;

// Single-axis rotations built through Eigen's angle-axis give a reference that does not depend on
// the Euler helpers under test.
Eigen::Matrix3d Rz(double a) { return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }
Eigen::Matrix3d Ry(double a) { return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()).toRotationMatrix(); }
Eigen::Matrix3d Rx(double a) { return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()).toRotationMatrix(); }

// A difference of exactly pi stays pi, and one of exactly -pi stays -pi; neither is folded onto
// the other. For example, 3 - (-3) = 6 lies past pi, so one turn comes off and leaves 6 - 2pi,
// about -0.283. The 20pi + 0.1 case needs ten whole turns removed.
TEST(AngleDifference, WrapsIntoMinusPiToPi) {
    const struct {
        double a, b, expected;
    } cases[] = {
        {kPi, 0, kPi},
        {-kPi, 0, -kPi},
        {3, -3, 6 - 2 * kPi},
        {-3, 3, 2 * kPi - 6},
        {7, 0, 7 - 2 * kPi},
        {0.5, 0.25, 0.25},
        {20 * kPi + 0.1, 0, 0.1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AngleDifference(c.a, c.b), c.expected, 1e-12) << c.a << " - " << c.b;
    // Exact equality, unlike the loop's tolerance, requires pi itself to come back untouched.
    EXPECT_EQ(AngleDifference(kPi, 0), kPi);
}

// Vector index 0 is the turn about z, 1 about y and 2 about x, composed in z, y, x order. Pitch is
// kept inside plus or minus 1.5, short of plus or minus pi/2, where yaw and roll stop being
// unique.
TEST(EulerAngles, RoundTripAndBothDecompositionsAgree) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> angle(-3.0, 3.0), tilt(-1.5, 1.5);
    for (int i = 0; i < 100; i++) {
        const Eigen::Vector3d ypr(angle(rng), tilt(rng), angle(rng));
        // second construction of the same rotation from angle-axis factors
        const Eigen::Matrix3d r = Rz(ypr(0)) * Ry(ypr(1)) * Rx(ypr(2));
        EXPECT_TRUE(EulerToRotation(ypr).isApprox(r, 1e-12));
        EXPECT_TRUE(RotationToEuler(r).isApprox(ypr, 1e-9)) << RotationToEuler(r).transpose();
        const Eigen::Quaterniond q(r);
        EXPECT_TRUE(QuaternionToEuler(q).isApprox(ypr, 1e-9)) << QuaternionToEuler(q).transpose();
    }
    EXPECT_TRUE(RotationToEuler(EulerToRotation(Eigen::Vector3d(0.4, -0.3, 1.2))).isApprox(Eigen::Vector3d(0.4, -0.3, 1.2), 1e-12));
}

// Exact equality with pi/2 means the out-of-range sine has to be clamped to plus or minus 1,
// because an arcsine of anything past 1 is NaN.
TEST(EulerAngles, PitchOfNinetyDegreesIsNotNan) {
    // sqrt(0.5) squared rounds above 0.5, so the sine of the pitch comes out
    // a hair beyond +-1.
    const double h = std::sqrt(0.5);
    const Eigen::Vector3d up = QuaternionToEuler(Eigen::Quaterniond(h, 0, h, 0));
    EXPECT_EQ(up(1), kPi / 2);
    const Eigen::Vector3d down = QuaternionToEuler(Eigen::Quaterniond(h, 0, -h, 0));
    EXPECT_EQ(down(1), -kPi / 2);
    // At a pitch of 90 degrees yaw and roll share one degree of freedom, so only their finiteness
    // is checked.
    EXPECT_FALSE(std::isnan(up(0)) || std::isnan(up(2)));
}

TEST(EulerAngles, YawOfAQuaternionAndOfATransform) {
    for (double a : {0.0, 0.7, -2.5, 3.0}) {
        // (cos a/2, 0, 0, sin a/2) is a pure turn of a about z. Negating all four coefficients
        // gives the same rotation, so the yaw must not depend on the sign.
        const Eigen::Quaterniond q(std::cos(a / 2), 0, 0, std::sin(a / 2));
        EXPECT_NEAR(QuaternionYaw(q), a, 1e-12);
        EXPECT_NEAR(QuaternionYaw(Eigen::Quaterniond(-q.coeffs())), a, 1e-12);
        Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
        t.block<3, 3>(0, 0) = Rz(a);
        // The nonzero translation checks that TransformYaw reads only the rotation block.
        t.block<3, 1>(0, 3) = Eigen::Vector3d(4, 5, 6);
        EXPECT_NEAR(TransformYaw(t), a, 1e-12);
    }

    // A unit quaternion with pitch and roll as well, (w, x, y, z) =
    // (0.8, 0.2, 0.4, 0.4): atan2(2 (w z - x y), 2 (w^2 + x^2) - 1) =
    // atan2(2 (0.32 - 0.08), 2 (0.64 + 0.04) - 1) = atan2(0.48, 0.36) =
    // atan2(4, 3), for either sign of the quaternion and for its matrix.
    const Eigen::Quaterniond tilted(0.8, 0.2, 0.4, 0.4);
    EXPECT_NEAR(QuaternionYaw(tilted), std::atan2(4.0, 3.0), 1e-12);
    EXPECT_NEAR(QuaternionYaw(Eigen::Quaterniond(-tilted.coeffs())), std::atan2(4.0, 3.0), 1e-12);
    Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
    t.block<3, 3>(0, 0) = tilted.toRotationMatrix();
    EXPECT_NEAR(TransformYaw(t), std::atan2(4.0, 3.0), 1e-12);
}

TEST(RotationVector, ToQuaternion) {
    // Eigen's coeffs() are ordered (x, y, z, w), so (0, 0, 0, 1) is the identity. A rotation
    // vector of 1e-8 has to give the identity exactly.
    const Eigen::Quaterniond tiny = RotationVectorToQuaternion(Eigen::Vector3d(1e-8, 0, 0));
    EXPECT_EQ(tiny.coeffs(), Eigen::Vector4d(0, 0, 0, 1));

    const Eigen::Quaterniond q = RotationVectorToQuaternion(Eigen::Vector3d(0.3, -1.2, 2.5));
    EXPECT_TRUE(q.coeffs().isApprox(Eigen::Vector4d(0.105891, -0.423562, 0.882422, 0.175254), 1e-5)) << q.coeffs().transpose();
    // the same rotation from Eigen's angle-axis
    const Eigen::Vector3d v(0.3, -1.2, 2.5);
    // Comparing matrices instead of coefficients lets either sign of the quaternion pass.
    EXPECT_TRUE(q.toRotationMatrix().isApprox(Eigen::AngleAxisd(v.norm(), v.normalized()).toRotationMatrix(), 1e-12));
}

TEST(RotationVector, IntegrateMultipliesFromTheLeftAndRenormalises) {
    // IntegrateQuaternion takes (w, x, y, z), unlike coeffs(). A norm-2 input with a negligible
    // step must come out as exactly (1, 0, 0, 0), so the result is renormalised.
    const Eigen::Vector4d q(2.0, 0.0, 0.0, 0.0);  // (w, x, y, z), not unit
    Eigen::Vector4d out;
    IntegrateQuaternion(q, Eigen::Vector3d(1e-8, 0, 0), out);
    EXPECT_EQ(out, Eigen::Vector4d(1, 0, 0, 0));

    const Eigen::Quaterniond start = Eigen::Quaterniond(Eigen::AngleAxisd(0.8, Eigen::Vector3d(1, 2, 3).normalized()));
    const Eigen::Vector3d v(0.05, -0.02, 0.3);
    // The step quaternion multiplies from the left, so it is applied after start.
    const Eigen::Quaterniond expected = RotationVectorToQuaternion(v) * start;
    Eigen::Vector4d wxyz(start.w(), start.x(), start.y(), start.z());
    // Input and output are the same vector, so the helper has to read all of q before it writes.
    IntegrateQuaternion(wxyz, v, wxyz);  // in place
    EXPECT_TRUE(wxyz.isApprox(Eigen::Vector4d(expected.w(), expected.x(), expected.y(), expected.z()), 1e-12));
    EXPECT_NEAR(wxyz.norm(), 1.0, 1e-15);
}

TEST(RotationVector, SkewSymmetricIsTheCrossProduct) {
    const Eigen::Vector3d v(0.3, -1.2, 2.5);
    for (const Eigen::Vector3d& w : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(-2, 0.5, 4)})
        EXPECT_TRUE((SkewSymmetric(v) * w).isApprox(v.cross(w)));
    // A skew-symmetric matrix plus its transpose is zero.
    EXPECT_TRUE((SkewSymmetric(v) + SkewSymmetric(v).transpose()).isZero());
}

// Expected values are in coeffs() order (x, y, z, w). Gravity along +z gives the identity, and a
// zero vector also gives the identity. +x gives -90 degrees about y, +y gives +90 degrees about x,
// and -z gives a half turn about x.
TEST(TiltFromAcceleration, ZAxisFollowsGravityWithZeroYaw) {
    const double h = std::sqrt(0.5);
    const struct {
        Eigen::Vector3d a;
        Eigen::Vector4d xyzw;
    } cases[] = {
        {{0, 0, 9.81}, {0, 0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {0, -h, 0, h}},
        {{0, 1, 0}, {h, 0, 0, h}},
        {{0, 0, -9.81}, {1, 0, 0, 0}},
        // So small that its squared length is subnormal: the normalised x
        // comes out a little above 1, still a pitch of -90 degrees.
        {{1e-160, 0, 0}, {0, -h, 0, h}},
    };
    for (const auto& c : cases) {
        const Eigen::Quaterniond q = TiltFromAcceleration(c.a);
        EXPECT_TRUE((q.coeffs() - c.xyzw).norm() < 1e-6) << c.a.transpose() << " -> " << q.coeffs().transpose();
    }
    // In general the world's up axis, seen from the body, is the measured vector.
    const Eigen::Vector3d a(0.3, -0.4, 0.9);
    const Eigen::Quaterniond q = TiltFromAcceleration(a);
    // Through the conjugate, world up is mapped into the body frame, where it must equal the
    // normalised measurement.
    EXPECT_TRUE((q.conjugate() * Eigen::Vector3d::UnitZ()).isApprox(a.normalized(), 1e-12));
    // Tilt alone leaves yaw, index 0, at zero.
    EXPECT_NEAR(RotationToEuler(q.toRotationMatrix())(0), 0.0, 1e-12);
}

// Halfway between a (unturned, at (0, 0, 1)) and b (a quarter turn about z, at (2, 4, 7)) lies an
// eighth turn at the mean position (1, 2, 4). The bottom row stays (0, 0, 0, 1), and t = 1 returns
// b.
TEST(TransformHelpers, InterpolateAndCompose) {
    Eigen::Matrix4d a = Eigen::Matrix4d::Identity();
    a.block<3, 1>(0, 3) = Eigen::Vector3d(0, 0, 1);
    Eigen::Matrix4d b = Eigen::Matrix4d::Identity();
    b.block<3, 3>(0, 0) = Rz(kPi / 2);
    b.block<3, 1>(0, 3) = Eigen::Vector3d(2, 4, 7);
    const Eigen::Matrix4d mid = InterpolateTransform(a, b, 0.5);
    const Eigen::Matrix3d midRotation = mid.block<3, 3>(0, 0);
    EXPECT_TRUE(midRotation.isApprox(Rz(kPi / 4), 1e-12));
    const Eigen::Vector3d midTranslation = mid.block<3, 1>(0, 3);
    EXPECT_TRUE(midTranslation.isApprox(Eigen::Vector3d(1, 2, 4)));
    EXPECT_EQ(mid.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    EXPECT_TRUE(InterpolateTransform(a, b, 1.0).isApprox(b, 1e-12));

    // Transform34d is a 3x4 matrix: the rotation block plus a translation column, with no bottom
    // row.
    Transform34d ta;
    ta.block<3, 3>(0, 0) = Rz(kPi / 2);
    ta.col(3) = Eigen::Vector3d(1, 0, 0);
    Transform34d tb;
    tb.block<3, 3>(0, 0) = Eigen::Matrix3d::Identity();
    tb.col(3) = Eigen::Vector3d(1, 2, 3);
    // tb acts first and ta second: the rotation is Rz(90) * I, and the translation is ta's
    // rotation applied to tb's translation, plus ta's translation.
    const Transform34d c = ComposeTransforms(ta, tb);
    const Eigen::Matrix3d composedRotation = c.block<3, 3>(0, 0);
    EXPECT_TRUE(composedRotation.isApprox(Rz(kPi / 2)));
    // Rz(90) (1, 2, 3) = (-2, 1, 3), plus (1, 0, 0)
    EXPECT_TRUE(c.col(3).isApprox(Eigen::Vector3d(-1, 1, 3), 1e-12));
}

}  // namespace
