#pragma once

// The scene the window tests draw and look at: a camera 6 m in front of the
// y = 0 plane, squares facing it, and reading pixels back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <Eigen/Core>

#include "scene_window/scene_window.h"

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline const char* const kSettingsFile = ".polyscope.ini";

// Eye 6 m in front of the y = 0 plane at height 1, looking along +y: a
// point (x, 0, z) lands at column 320 + f x / 6 and row 240 - f (z - 1) / 6,
// f = (480 / 2) / tan(45 deg / 2) pixels.
inline const glm::vec3 kEye(0.0f, -6.0f, 1.0f);
inline const glm::vec3 kTarget(0.0f, 0.0f, 1.0f);

struct Pixel {
    int column;
    int row;
};

inline Pixel Project(const glm::vec3& p) {
    const double f = (kHeight / 2.0) / std::tan(22.5 * M_PI / 180.0);
    const double depth = p.y - kEye.y;
    const double column = kWidth / 2.0 + f * (p.x - kEye.x) / depth;
    const double row = kHeight / 2.0 - f * (p.z - kEye.z) / depth;
    return Pixel{static_cast<int>(std::floor(column)), static_cast<int>(std::floor(row))};
}

// A square of side 2 * half in a plane y = const, facing the camera.
inline void Square(float half, const glm::vec3& centre, Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces) {
    vertices.resize(4, 3);
    vertices << centre.x - half, centre.y, centre.z - half,
                centre.x + half, centre.y, centre.z - half,
                centre.x + half, centre.y, centre.z + half,
                centre.x - half, centre.y, centre.z + half;
    faces.resize(2, 3);
    faces << 0, 1, 2,
             0, 2, 3;
}

inline glm::ivec3 At(const scene::Image& image, int column, int row) {
    const std::size_t i = (static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(column)) * 4;
    return glm::ivec3(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]);
}

inline glm::ivec3 Bytes(const glm::vec3& color) {
    return glm::ivec3(static_cast<int>(std::lround(color.r * 255.0f)), static_cast<int>(std::lround(color.g * 255.0f)),
                      static_cast<int>(std::lround(color.b * 255.0f)));
}

// Every pixel of a 7 x 7 block around the point has the colour: the face
// looks straight at the camera, so it is lit fully and shows its colour.
inline void ExpectColourAround(const scene::Image& image, Pixel centre, const glm::vec3& color, const char* what) {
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

inline int Brightness(const glm::ivec3& c) {
    return c.x + c.y + c.z;
}

class WindowRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0')
            FAIL() << "no X display, though the tests' launcher gives every window test one";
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
