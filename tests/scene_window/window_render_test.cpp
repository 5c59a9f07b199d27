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
#include "support/private_x_server.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const char* kSettingsFile = ".polyscope.ini";

// Eye 6 m in front of the y = 0 plane at height 1, looking along +y: a
// point (x, 0, z) lands at column 320 + f x / 6 and row 240 - f (z - 1) / 6,
// f = (480 / 2) / tan(45 deg / 2) pixels.
const glm::vec3 kEye(0.0f, -6.0f, 1.0f);
const glm::vec3 kTarget(0.0f, 0.0f, 1.0f);

struct Pixel {
    int column;
    int row;
};

Pixel Project(const glm::vec3& p) {
    const double f = (kHeight / 2.0) / std::tan(22.5 * M_PI / 180.0);
    const double depth = p.y - kEye.y;
    const double column = kWidth / 2.0 + f * (p.x - kEye.x) / depth;
    const double row = kHeight / 2.0 - f * (p.z - kEye.z) / depth;
    return Pixel{static_cast<int>(std::floor(column)), static_cast<int>(std::floor(row))};
}

// A square of side 2 * half in a plane y = const, facing the camera.
void Square(float half, const glm::vec3& centre, Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces) {
    vertices.resize(4, 3);
    vertices << centre.x - half, centre.y, centre.z - half,
                centre.x + half, centre.y, centre.z - half,
                centre.x + half, centre.y, centre.z + half,
                centre.x - half, centre.y, centre.z + half;
    faces.resize(2, 3);
    faces << 0, 1, 2,
             0, 2, 3;
}

glm::ivec3 At(const scene::Image& image, int column, int row) {
    const std::size_t i = (static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(column)) * 4;
    return glm::ivec3(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]);
}

glm::ivec3 Bytes(const glm::vec3& color) {
    return glm::ivec3(static_cast<int>(std::lround(color.r * 255.0f)), static_cast<int>(std::lround(color.g * 255.0f)),
                      static_cast<int>(std::lround(color.b * 255.0f)));
}

// Every pixel of a 7 x 7 block around the point has the colour: the face
// looks straight at the camera, so it is lit fully and shows its colour.
void ExpectColourAround(const scene::Image& image, Pixel centre, const glm::vec3& color, const char* what) {
    const glm::ivec3 expected = Bytes(color);
    for (int dr = -3; dr <= 3; dr++) {
        for (int dc = -3; dc <= 3; dc++) {
            const glm::ivec3 got = At(image, centre.column + dc, centre.row + dr);
            const glm::ivec3 diff = glm::abs(got - expected);
            ASSERT_LE(std::max(diff.x, std::max(diff.y, diff.z)), 2)
                << what << " at (" << centre.column + dc << ", " << centre.row + dr << "): got " << got.x << " "
                << got.y << " " << got.z << ", expected " << expected.x << " " << expected.y << " " << expected.z;
        }
    }
}

int Brightness(const glm::ivec3& c) {
    return c.x + c.y + c.z;
}

class WindowRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0')
            GTEST_SKIP() << "no X display";
        std::remove(kSettingsFile);
        scene::Options& options = scene::GetOptions();
        options = scene::Options();
        options.title = "Scene window test";
        options.up = scene::UpDirection::Z;
        options.ownPanels = false;
        options.userCallbackWindow = false;
        options.windowWidth = kWidth;
        options.windowHeight = kHeight;
        options.maxFramesPerSecond = 0.0;
    }
    void TearDown() override {
        scene::Shutdown();
        scene::GetOptions() = scene::Options();
    }
};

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

// On a screen of the test's own. On the shared display of a parallel run,
// windows of other tests open and close over this one at any moment, and
// each part of it they uncover is rightly drawn again: counts of frames
// shown would depend on what the other tests do.
class WindowRenderOnItsOwnScreenTest : public WindowRenderTest {
protected:
    void SetUp() override {
        if (server.display.empty())
            GTEST_SKIP() << "cannot start Xvfb";
        const char* shared = std::getenv("DISPLAY");
        sharedDisplay = shared != nullptr ? shared : "";
        setenv("DISPLAY", server.display.c_str(), 1);
        WindowRenderTest::SetUp();
    }
    // The cases after this one in the same run go back to the shared display.
    void TearDown() override {
        WindowRenderTest::TearDown();
        if (sharedDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", sharedDisplay.c_str(), 1);
    }
    // Outlives TearDown, which closes the window.
    PrivateXServer server;
    std::string sharedDisplay;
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
