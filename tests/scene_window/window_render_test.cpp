// The real window under an X server: pixels read back from the GL
// framebuffer must show each mesh in its colour where the camera puts it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <Eigen/Core>
#include <imgui.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include "scene_window/scene_window.h"
#include "scene_window/software_renderer.h"
#include "window_test_scene.h"

namespace {

TEST_F(WindowRenderTest, MeshesShowInTheirColoursWhereTheCameraSeesThemThenSigtermCloses) {
    ASSERT_TRUE(scene::Init());
    ASSERT_EQ(scene::WindowWidth(), kWidth);
    ASSERT_EQ(scene::WindowHeight(), kHeight);
    scene::LookAt(kEye, kTarget, false);

    Eigen::MatrixXf vertices;
    Eigen::MatrixXi faces;
    // Placed three ways: in its vertices, by a transform, by a translation.
    Square(0.4f, glm::vec3(-1.5f, 0, 1), vertices, faces);
    scene::SurfaceMesh* left = scene::RegisterSurfaceMesh("left", vertices, faces);
    Square(0.4f, glm::vec3(0, 0, 0), vertices, faces);
    scene::SurfaceMesh* middle = scene::RegisterSurfaceMesh("middle", vertices, faces);
    scene::SurfaceMesh* right = scene::RegisterSurfaceMesh("right", vertices, faces);
    // Drawn last but 2 m further away, wholly behind "middle".
    Square(0.3f, glm::vec3(0, 2, 1), vertices, faces);
    scene::SurfaceMesh* hidden = scene::RegisterSurfaceMesh("hidden", vertices, faces);
    ASSERT_TRUE(left && middle && right && hidden);
    glm::mat4 lift(1.0f);
    lift[3] = glm::vec4(0, 0, 1, 1);
    middle->SetTransform(lift);
    right->Translate(glm::vec3(1.5f, 0, 1));

    const glm::vec3 magenta(1.0f, 0.0f, 1.0f);
    int frames = 0;
    scene::SetUserCallback([&] {
        frames++;
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(150, 80), ImGuiCond_Always);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(magenta.r, magenta.g, magenta.b, 1.0f));
        ImGui::Begin("Probe", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
        ImGui::Text("probe");
        ImGui::End();
        ImGui::PopStyleColor();
    });
    ASSERT_EQ(scene::Show(3), 3);

    scene::Image image;
    ASSERT_TRUE(scene::CaptureFrame(image));
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);

    ExpectColourAround(image, Project(glm::vec3(-1.5f, 0, 1)), left->GetColor(), "left");
    ExpectColourAround(image, Project(glm::vec3(0, 0, 1)), middle->GetColor(), "middle");
    ExpectColourAround(image, Project(glm::vec3(1.5f, 0, 1)), right->GetColor(), "right");
    ExpectColourAround(image, Pixel{150, 85}, magenta, "ImGui window");

    // Ground grid on z = 0: the line x = 0 runs down column 320; the middle
    // of a grid cell, 0.25 m from every line, shows the plain background,
    // as the sky above the horizon does.
    const glm::ivec3 sky = At(image, 600, 40);
    const Pixel cell = Project(glm::vec3(0.25f, -2.25f, 0));
    EXPECT_EQ(At(image, cell.column, cell.row), sky);
    const Pixel onLine = Project(glm::vec3(0, -2.25f, 0));
    int brightest = 0;
    for (int dc = -2; dc <= 2; dc++)
        brightest = std::max(brightest, Brightness(At(image, onLine.column + dc, onLine.row)));
    EXPECT_GT(brightest, Brightness(sky) + 30);

    // The same picture as a PNG file.
    ASSERT_TRUE(scene::SaveScreenshot("shot.png"));
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* png = stbi_load("shot.png", &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    scene::Image fromFile;
    fromFile.width = width;
    fromFile.height = height;
    fromFile.rgba.assign(png, png + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(png);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    ExpectColourAround(fromFile, Project(glm::vec3(1.5f, 0, 1)), right->GetColor(), "right in the PNG");

    // SIGTERM closes the window the way its close button does: the loop
    // returns normally after the frame in which it arrived.
    frames = 0;
    scene::SetUserCallback([&] {
        if (++frames == 2)
            std::raise(SIGTERM);
    });
    // A bound, so that a signal that fails to close ends the test anyway.
    EXPECT_EQ(scene::Show(200), 2);
    EXPECT_TRUE(scene::IsClosing());
    EXPECT_EQ(scene::Show(200), 0);

    // Closing kept the window's geometry for the next run.
    std::ifstream file(kSettingsFile);
    ASSERT_TRUE(file.good());
    const nlohmann::json settings = nlohmann::json::parse(file);
    EXPECT_EQ(settings.at("windowWidth"), kWidth);
    EXPECT_EQ(settings.at("windowHeight"), kHeight);
}

// A driver that rasterises on the CPU would spend most of an idle frame on
// the extra samples; there the scene is drawn with one. Hardware keeps the
// four asked for (OpenGL 3.3 guarantees at least four).
TEST_F(WindowRenderTest, SoftwareDriversDrawWithoutMultisampling) {
    scene::GetOptions().supersampling = 4;
    ASSERT_TRUE(scene::Init());
    const std::string renderer = scene::RendererName();
    ASSERT_FALSE(renderer.empty());
    EXPECT_EQ(scene::SceneSamples(), scene::IsSoftwareRenderer(renderer) ? 1 : 4) << renderer;
    ASSERT_EQ(scene::Show(1), 1);
    scene::Shutdown();
    EXPECT_EQ(scene::SceneSamples(), 0);
}


TEST_F(WindowRenderTest, TheNextRunOpensAtTheKeptSize) {
    std::ofstream(kSettingsFile) << R"({"windowWidth": 700, "windowHeight": 500, "windowPositionX": 30, "windowPositionY": 40})";
    ASSERT_TRUE(scene::Init());
    EXPECT_EQ(scene::WindowWidth(), 700);
    EXPECT_EQ(scene::WindowHeight(), 500);
    scene::Image image;
    ASSERT_EQ(scene::Show(1), 1);
    ASSERT_TRUE(scene::CaptureFrame(image));
    EXPECT_EQ(image.width, 700);
    EXPECT_EQ(image.height, 500);
}

TEST_F(WindowRenderTest, FramesAreCappedWhenTheDisplayDoesNotPaceThem) {
    // Xvfb ignores the swap interval, so without the cap this loop would
    // spin as fast as the CPU allows.
    scene::GetOptions().maxFramesPerSecond = 60.0;
    ASSERT_TRUE(scene::Init());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(scene::Show(13), 13);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 12.0 / 60.0 - 0.005);
}

TEST_F(WindowRenderTest, LookAtWithFlyGlidesAndArrivesExactly) {
    ASSERT_TRUE(scene::Init());
    scene::LookAt(glm::vec3(3, 0, 2), glm::vec3(0, 0, 1), false);
    scene::LookAt(glm::vec3(0, -5, 1), glm::vec3(0, 0, 1), true);
    ASSERT_EQ(scene::Show(1), 1);
    // On the way: neither where it was nor where it goes.
    EXPECT_NE(scene::GetCamera().GetEye(), glm::vec3(0, -5, 1));
    scene::GetOptions().maxFramesPerSecond = 60.0;
    ASSERT_EQ(scene::Show(40), 40);  // well over the glide's duration
    EXPECT_EQ(scene::GetCamera().GetEye(), glm::vec3(0, -5, 1));
    EXPECT_EQ(scene::GetCamera().GetTarget(), glm::vec3(0, 0, 1));
}

}  // namespace
