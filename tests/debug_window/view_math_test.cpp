// The window layer's arithmetic, without a window: projection, look-at,
// viewports, panel rows and the mouse handler, each checked against values
// worked out by hand or by a second route.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "debug_window/mouse_handler_3d.h"
#include "debug_window/render_state.h"
#include "debug_window/toggle_panel.h"
#include "debug_window/view.h"

namespace {

using debug_window::Attach;
using debug_window::Matrix4;

struct Vec4 {
    double v[4];
};

Vec4 Apply(const Matrix4& m, double x, double y, double z, double w = 1.0) {
    Vec4 r{};
    const double in[4] = {x, y, z, w};
    for (int row = 0; row < 4; row++)
        for (int k = 0; k < 4; k++)
            r.v[row] += m[static_cast<std::size_t>(k * 4 + row)] * in[k];
    return r;
}

TEST(Projection, PointsLandWhereThePinholeCameraPutsThem) {
    const int width = 1000;
    const int height = 640;
    const Matrix4 p = debug_window::ProjectionMatrix(width, height, 600, 550, 480, 300, 0.1, 10000);
    struct Case {
        double x, y, z;
    };
    for (const Case& c : {Case{0, 0, -1}, Case{0.4, -0.3, -2}, Case{-1.5, 2.0, -7}, Case{3, 1, -0.5}}) {
        const Vec4 clip = Apply(p, c.x, c.y, c.z);
        // Pixel from the pinhole model, then into normalised device units.
        const double u = 480 + 600 * c.x / -c.z;
        const double v = 300 + 550 * c.y / -c.z;
        EXPECT_NEAR(clip.v[0] / clip.v[3], 2 * u / width - 1, 1e-12);
        EXPECT_NEAR(clip.v[1] / clip.v[3], 2 * v / height - 1, 1e-12);
        EXPECT_NEAR(clip.v[3], -c.z, 1e-12);
    }
    // Depth: the near plane maps to -1, the far plane to +1.
    const Vec4 nearPoint = Apply(p, 0, 0, -0.1);
    const Vec4 farPoint = Apply(p, 0, 0, -10000);
    EXPECT_NEAR(nearPoint.v[2] / nearPoint.v[3], -1.0, 1e-9);
    EXPECT_NEAR(farPoint.v[2] / farPoint.v[3], 1.0, 1e-9);
}

TEST(LookAt, TargetAheadUpUpRightRight) {
    const Matrix4 m = debug_window::ModelViewLookAt(3, 0, 0.5, 0, 0, 0, 0, 0, 1);
    const double distance = std::sqrt(9.25);
    const Vec4 target = Apply(m, 0, 0, 0);
    EXPECT_NEAR(target.v[0], 0, 1e-12);
    EXPECT_NEAR(target.v[1], 0, 1e-12);
    EXPECT_NEAR(target.v[2], -distance, 1e-12);
    const Vec4 eye = Apply(m, 3, 0, 0.5);
    EXPECT_NEAR(eye.v[0], 0, 1e-12);
    EXPECT_NEAR(eye.v[1], 0, 1e-12);
    EXPECT_NEAR(eye.v[2], 0, 1e-12);
    // Looking along -x, world +y is to the right and world +z mostly up.
    const Vec4 right = Apply(m, 0, 1, 0, 0);
    EXPECT_NEAR(right.v[0], 1, 1e-12);
    const Vec4 up = Apply(m, 0, 0, 1, 0);
    EXPECT_NEAR(up.v[1], 3 / distance, 1e-12);
    EXPECT_GT(up.v[1], 0.9);
    // A degenerate request leaves the identity rather than NaNs.
    EXPECT_EQ(debug_window::ModelViewLookAt(1, 1, 1, 1, 1, 1, 0, 0, 1), debug_window::IdentityMatrix());
    EXPECT_EQ(debug_window::ModelViewLookAt(0, 0, 5, 0, 0, 0, 0, 0, 1), debug_window::IdentityMatrix());
}

TEST(Viewport, ANegativeAspectFillsTheBoundsAPositiveOneIsKeptCentred) {
    struct Case {
        double aspect;
        int windowWidth, windowHeight, x, y, width, height;
    };
    // The viewer's display: 120 pixels off the left edge to the right edge,
    // the whole height, whatever shape the window has.
    const Case cases[] = {
        {-1.5625, 1120, 640, 120, 0, 1000, 640},
        {-1.5625, 1300, 640, 120, 0, 1180, 640},
        {-1.5625, 1120, 800, 120, 0, 1000, 800},
        {-1.5625, 1024, 768, 120, 0, 904, 768},
        // A positive aspect is held: too wide is centred across, too tall
        // centred up and down.
        {1.5625, 1120, 640, 120, 0, 1000, 640},
        {1.5625, 1300, 640, 210, 0, 1000, 640},
        {1.5625, 1120, 800, 120, 80, 1000, 640},
    };
    for (const Case& c : cases) {
        debug_window::ViewBounds display;
        display.left = Attach::Pix(120);
        display.aspect = c.aspect;
        const debug_window::Viewport v = debug_window::ComputeViewport(display, c.windowWidth, c.windowHeight);
        const std::string what =
            std::to_string(c.aspect) + " in " + std::to_string(c.windowWidth) + " x " + std::to_string(c.windowHeight);
        EXPECT_EQ(v.x, c.x) << what;
        EXPECT_EQ(v.y, c.y) << what;
        EXPECT_EQ(v.width, c.width) << what;
        EXPECT_EQ(v.height, c.height) << what;
    }
    debug_window::ViewBounds panel;
    panel.right = Attach::Pix(120);
    const debug_window::Viewport p = debug_window::ComputeViewport(panel, 1120, 640);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, 120);
    EXPECT_EQ(p.height, 640);
}

TEST(TogglePanel, AClickFlipsTheToggleOfItsRowOnly) {
    debug_window::TogglePanel panel("menu");
    panel.GetView().Resize(1120, 640);
    panel.SetBounds(Attach::Fraction(0), Attach::Fraction(1), Attach::Fraction(0), Attach::Pix(120));
    debug_window::Toggle& axis = panel.AddToggle("menu.Axis", true);
    debug_window::Toggle& grid = panel.AddToggle("menu.Grid", true);
    debug_window::Toggle& stop = panel.AddToggle("menu.Terminate", false);
    EXPECT_EQ(axis.label, "Axis");
    EXPECT_EQ(stop.label, "Terminate");
    EXPECT_EQ(panel.AddToggle("other.Name", false).label, "other.Name");

    // Rows of 24 pixels from the top: Axis 0-23, Grid 24-47, Terminate 48-71.
    EXPECT_TRUE(panel.OnClick(60, 30, 640));
    EXPECT_TRUE(axis.value);
    EXPECT_FALSE(grid.value);
    EXPECT_FALSE(stop.value);
    EXPECT_TRUE(panel.OnClick(5, 47, 640));
    EXPECT_TRUE(grid.value);
    EXPECT_TRUE(panel.OnClick(119, 48, 640));
    EXPECT_TRUE(stop.value);
    // Below the rows: inside the panel, nothing flips. Right of it: not ours.
    EXPECT_TRUE(panel.OnClick(60, 600, 640));
    EXPECT_FALSE(panel.OnClick(120, 30, 640));
    EXPECT_TRUE(axis.value);
    EXPECT_TRUE(grid.value);
    EXPECT_TRUE(stop.value);
}

class HandlerTest : public ::testing::Test {
protected:
    debug_window::RenderState state{debug_window::ProjectionMatrix(1000, 640, 600, 600, 500, 320, 0.1, 100),
                                    debug_window::ModelViewLookAt(3, 0, 0.5, 0, 0, 0, 0, 0, 1)};
    debug_window::Handler3D handler{state, 0.01, 0.1};
    const double distance = std::sqrt(9.25);
};

TEST_F(HandlerTest, RightDragPansByTheTranslationScalePerPixel) {
    EXPECT_NEAR(handler.PivotDepth(), distance, 1e-12);
    const Vec4 before = Apply(state.modelView, 0, 1, 0);
    handler.OnButtonPress(debug_window::MouseButton::Right, 100, 100);
    handler.OnMotion(110, 95);  // 10 right, 5 up on screen
    handler.OnButtonRelease(debug_window::MouseButton::Right);
    handler.OnMotion(500, 500);  // released: no effect
    const Vec4 after = Apply(state.modelView, 0, 1, 0);
    EXPECT_NEAR(after.v[0] - before.v[0], 0.10, 1e-12);
    EXPECT_NEAR(after.v[1] - before.v[1], 0.05, 1e-12);
    EXPECT_NEAR(after.v[2] - before.v[2], 0.0, 1e-12);
}

TEST_F(HandlerTest, EachWheelStepMovesATenthOfTheWayToThePivot) {
    handler.OnButtonPress(debug_window::MouseButton::WheelUp, 0, 0);
    EXPECT_NEAR(Apply(state.modelView, 0, 0, 0).v[2], -0.9 * distance, 1e-12);
    handler.OnButtonPress(debug_window::MouseButton::WheelUp, 0, 0);
    EXPECT_NEAR(Apply(state.modelView, 0, 0, 0).v[2], -0.81 * distance, 1e-12);
    handler.OnButtonPress(debug_window::MouseButton::WheelDown, 0, 0);
    EXPECT_NEAR(Apply(state.modelView, 0, 0, 0).v[2], -0.81 * 1.1 * distance, 1e-12);
    EXPECT_NEAR(handler.PivotDepth(), 0.81 * 1.1 * distance, 1e-12);
}

TEST_F(HandlerTest, LeftDragTurnsTheSceneAboutThePivotInAnyDirection) {
    handler.OnButtonPress(debug_window::MouseButton::Left, 0, 0);
    handler.OnMotion(50, 0);
    // The pivot (the look-at target) stays put; a point beside it swings
    // by 50 * 0.01 rad about the eye's vertical through the pivot.
    const Vec4 target = Apply(state.modelView, 0, 0, 0);
    EXPECT_NEAR(target.v[0], 0, 1e-12);
    EXPECT_NEAR(target.v[1], 0, 1e-12);
    EXPECT_NEAR(target.v[2], -distance, 1e-12);
    const Vec4 side = Apply(state.modelView, 0, 1, 0, 0);  // was (1, 0, 0) in eye space
    EXPECT_NEAR(side.v[0], std::cos(0.5), 1e-12);
    EXPECT_NEAR(std::fabs(side.v[2]), std::sin(0.5), 1e-12);
    // Then vertically: free, no axis held level.
    handler.OnMotion(50, 40);
    const Vec4 up = Apply(state.modelView, 0, 0, 1, 0);
    const Vec4 target2 = Apply(state.modelView, 0, 0, 0);
    EXPECT_NEAR(target2.v[2], -distance, 1e-12);
    EXPECT_NEAR(up.v[0] * up.v[0] + up.v[1] * up.v[1] + up.v[2] * up.v[2], 1.0, 1e-12);
    EXPECT_LT(up.v[1], 3 / distance - 0.1);  // tilted away from where it was
}

}  // namespace
