// A window on a screen of the test's own. The window toolkit connects to
// the display once per process and keeps that connection, so this case has
// a test program of its own: it is always the first window its process
// opens, and no window of another case ever goes to its screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <Eigen/Core>
#include <imgui.h>

#include "scene_window/scene_window.h"
#include "scene_window/software_renderer.h"
#include "support/private_x_server.h"
#include "window_test_scene.h"

namespace {

// On a screen of the test's own. On the shared display of a parallel run,
// windows of other tests open and close over this one at any moment, and
// each part of it they uncover is rightly drawn again: counts of frames
// shown would depend on what the other tests do.
class WindowRenderOnItsOwnScreenTest : public WindowRenderTest {
protected:
    void SetUp() override {
        if (server.display.empty())
            FAIL() << "cannot start Xvfb";
        setenv("DISPLAY", server.display.c_str(), 1);
        WindowRenderTest::SetUp();
    }
    // Outlives TearDown, which closes the window.
    PrivateXServer server;
};

// The callback runs every frame; on a software driver only frames that
// would look different from the one on screen are drawn and shown.
TEST_F(WindowRenderOnItsOwnScreenTest, OnASoftwareDriverAnUnchangedPictureIsNotDrawnAgain) {
    ASSERT_TRUE(scene::Init());
    const bool software = scene::IsSoftwareRenderer(scene::RendererName());
    scene::LookAt(kEye, kTarget, false);
    Eigen::MatrixXf vertices;
    Eigen::MatrixXi faces;
    Square(0.4f, glm::vec3(0, 0, 1), vertices, faces);
    scene::SurfaceMesh* square = scene::RegisterSurfaceMesh("square", vertices, faces);
    ASSERT_NE(square, nullptr);

    int frames = 0;
    std::string text = "still";
    std::function<void()> change = [] {};
    scene::SetUserCallback([&] {
        frames++;
        change();
        ImGui::Begin("Counter");
        ImGui::Text("%s", text.c_str());
        ImGui::End();
    });
    // A new panel finds its size over its first frames.
    ASSERT_EQ(scene::Show(4), 4);
    frames = 0;
    int before = scene::PresentedFrames();
    ASSERT_EQ(scene::Show(5), 5);
    EXPECT_EQ(frames, 5);
    // At most one redraw: a late expose of the window's own mapping, or the
    // once-a-second redraw on a heavily loaded machine, may fall in here.
    EXPECT_LE(scene::PresentedFrames() - before, software ? 1 : 5);
    EXPECT_GE(scene::PresentedFrames() - before, software ? 0 : 5);

    // Each of these changes the picture in every frame, and every frame is shown.
    const struct {
        const char* label;
        std::function<void()> change;
    } changes[] = {
        {"a mesh moving", [&] { square->Translate(glm::vec3(0.01f, 0, 0)); }},
        {"a mesh changing colour", [&] { square->SetColor(glm::vec3(0.1f * static_cast<float>(frames % 10), 0.5f, 0.5f)); }},
        // short enough to stay inside the panel, whose width fits "still"
        {"a panel's text changing", [&] { text = std::to_string(frames); }},
        {"the camera moving", [&] { scene::LookAt(kEye + glm::vec3(0.01f * static_cast<float>(frames), 0, 0), kTarget, false); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.label);
        change = c.change;
        before = scene::PresentedFrames();
        ASSERT_EQ(scene::Show(3), 3);
        EXPECT_EQ(scene::PresentedFrames() - before, 3);
    }

    // Still again.
    change = [] {};
    before = scene::PresentedFrames();
    ASSERT_EQ(scene::Show(4), 4);
    EXPECT_LE(scene::PresentedFrames() - before, software ? 1 : 4);
    EXPECT_GE(scene::PresentedFrames() - before, software ? 0 : 4);

    // An unchanged picture is still drawn again about once a second.
    if (software) {
        scene::GetOptions().maxFramesPerSecond = 60.0;
        before = scene::PresentedFrames();
        ASSERT_EQ(scene::Show(75), 75);
        EXPECT_GE(scene::PresentedFrames() - before, 1);
        EXPECT_LT(scene::PresentedFrames() - before, 10);
    }
}

}  // namespace
