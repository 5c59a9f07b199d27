/*
 * Checks scene::Camera against worked numbers from the tracking program's start-up view. It covers
 * where the view matrix puts the target and nearby points, and how Orbit, Pan and Zoom move the
 * eye and the target. It also checks that pitch stops short of the poles, that a view along the up
 * axis stays finite, and that the projection matches kFieldOfViewDegrees. Each test builds a fresh
 * camera with z up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>

#include "scene_window/scene_camera.h"

namespace {

// Float trigonometry and matrix products on values of order 1 to 4 stay well inside this.
constexpr float kTolerance = 1e-4f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

// With w = 1 the view's translation applies; in view space the target lies along -z, as the first
// test checks.
glm::vec3 InView(const scene::Camera& camera, const glm::vec3& world) {
    return glm::vec3(camera.GetViewMatrix() * glm::vec4(world, 1.0f));
}

// The start-up view of the tracking program: from (3, 0, 2) at (0, 0, 1),
// z up. The camera looks along -x, so +y is to its right.
scene::Camera StartUpCamera() {
    scene::Camera camera;
    camera.SetUp(glm::vec3(0, 0, 1));
    camera.LookAt(glm::vec3(3, 0, 2), glm::vec3(0, 0, 1));
    return camera;
}

TEST(CameraTest, TargetIsStraightAheadAndUpIsUpOnScreen) {
    const scene::Camera camera = StartUpCamera();
    // Eye to target is (-3, 0, -1), of length sqrt(9 + 1) = sqrt(10), so the target sits that far
    // down -z.
    ExpectNear(InView(camera, glm::vec3(0, 0, 1)), glm::vec3(0, 0, -std::sqrt(10.0f)));

    const glm::vec3 above = InView(camera, glm::vec3(0, 0, 2));
    EXPECT_NEAR(above.x, 0.0f, kTolerance);
    // (0, 0, 2) is 1 above the target, but the view is tilted down, so its view y is 3 / sqrt(10),
    // about 0.95, rather than 1.
    EXPECT_GT(above.y, 0.5f);

    const glm::vec3 right = InView(camera, glm::vec3(0, 1, 1));
    // Seen from the eye, (0, 1, 1) is (-3, 1, -1): 1 along the right axis +y and nothing along the
    // camera's up.
    EXPECT_NEAR(right.x, 1.0f, kTolerance);
    EXPECT_NEAR(right.y, 0.0f, kTolerance);
}

TEST(CameraTest, OrbitTurnsTheEyeAboutTheUpAxisThroughTheTarget) {
    scene::Camera camera = StartUpCamera();
    // The eye's offset (3, 0, 1), turned a quarter about z, becomes (0, 3, 1); added back to the
    // target, that gives (0, 3, 2).
    camera.Orbit(static_cast<float>(M_PI / 2), 0.0f);  // counter-clockwise seen from above
    ExpectNear(camera.GetEye(), glm::vec3(0, 3, 2));
    ExpectNear(camera.GetTarget(), glm::vec3(0, 0, 1));

    // From level, lifting by 45 degrees at distance 3.
    camera.LookAt(glm::vec3(3, 0, 1), glm::vec3(0, 0, 1));
    camera.Orbit(0.0f, static_cast<float>(M_PI / 4));
    // At 45 degrees the distance 3 splits equally, about 2.12 out and 2.12 up.
    const float leg = 3.0f / std::sqrt(2.0f);
    ExpectNear(camera.GetEye(), glm::vec3(leg, 0, 1 + leg));
}

TEST(CameraTest, PitchStopsShortOfEitherPole) {
    for (float pitch : {10.0f, -10.0f}) {
        SCOPED_TRACE(pitch);
        scene::Camera camera = StartUpCamera();
        // 10 radians is far past a quarter turn, so only the clamp decides where the eye ends up.
        camera.Orbit(0.0f, pitch);
        const glm::vec3 offset = camera.GetEye() - camera.GetTarget();
        EXPECT_NEAR(glm::length(offset), std::sqrt(10.0f), kTolerance);
        const float angleToUp = std::acos(glm::dot(glm::normalize(offset), glm::vec3(0, 0, 1)));
        // For a downward pitch the nearer pole is -up, so the angle is measured from there.
        const float angleToPole = pitch > 0 ? angleToUp : static_cast<float>(M_PI) - angleToUp;
        EXPECT_GT(angleToPole, 0.005f);
        EXPECT_LT(angleToPole, 0.05f);
        // Still a usable view: the target stays straight ahead.
        const glm::vec3 target = InView(camera, camera.GetTarget());
        EXPECT_NEAR(target.x, 0.0f, kTolerance);
        EXPECT_NEAR(target.y, 0.0f, kTolerance);
    }
}

TEST(CameraTest, PanMovesEyeAndTargetAlongTheScreenAxes) {
    scene::Camera camera;
    camera.SetUp(glm::vec3(0, 0, 1));
    camera.LookAt(glm::vec3(3, 0, 1), glm::vec3(0, 0, 1));  // level, looking along -x
    // Looking along -x with z up, screen right is +y and screen up is +z, so both points shift by
    // (0, 1, 0.5).
    camera.Pan(1.0f, 0.5f);
    ExpectNear(camera.GetEye(), glm::vec3(3, 1, 1.5f));
    ExpectNear(camera.GetTarget(), glm::vec3(0, 1, 1.5f));
}

TEST(CameraTest, ZoomScalesTheDistanceToTheTarget) {
    scene::Camera camera = StartUpCamera();
    camera.Zoom(0.5f);
    // The offset (3, 0, 1) halved is (1.5, 0, 0.5), put back on the target.
    ExpectNear(camera.GetEye(), glm::vec3(1.5f, 0, 1.5f));
    ExpectNear(camera.GetTarget(), glm::vec3(0, 0, 1));
    camera.Zoom(0.0f);  // nonsense factors change nothing
    ExpectNear(camera.GetEye(), glm::vec3(1.5f, 0, 1.5f));
}

TEST(CameraTest, LookingStraightDownStillGivesAFiniteView) {
    scene::Camera camera;
    camera.SetUp(glm::vec3(0, 0, 1));
    // The view direction is parallel to up, so a cross product with up gives a zero right axis;
    // the matrix must still come out finite.
    camera.LookAt(glm::vec3(0, 0, 5), glm::vec3(0, 0, 0));
    ExpectNear(InView(camera, glm::vec3(0, 0, 0)), glm::vec3(0, 0, -5));
    const glm::mat4 view = camera.GetViewMatrix();
    // glm indexes a mat4 by column, then by row.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            EXPECT_TRUE(std::isfinite(view[c][r]));
}

TEST(CameraTest, ProjectionUsesTheDocumentedFieldOfView) {
    const scene::Camera camera = StartUpCamera();
    // A point on the upper edge of the view at depth d lies d * tan(fov/2)
    // above the axis; it must land on NDC y = 1.
    const float depth = 4.0f;
    // Half the field of view in radians is degrees * pi / 360.
    const float height = depth * std::tan(scene::kFieldOfViewDegrees * static_cast<float>(M_PI) / 360.0f);
    const glm::vec4 clip = camera.GetProjectionMatrix(2.0f) * glm::vec4(0, height, -depth, 1);
    EXPECT_NEAR(clip.y / clip.w, 1.0f, kTolerance);
    // With aspect 2 the view is twice as wide as it is high, so a point 2 * height to the side
    // lands on NDC x = 1.
    const glm::vec4 side = camera.GetProjectionMatrix(2.0f) * glm::vec4(2 * height, 0, -depth, 1);
    EXPECT_NEAR(side.x / side.w, 1.0f, kTolerance);
}

}  // namespace
