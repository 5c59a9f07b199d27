/*
 * Tests how window size and position are saved to a JSON file and loaded back. The loader must
 * reject missing, unreadable, malformed or implausible files and leave the caller's values as they
 * were. A valid size without a full position is still applied, though the call then returns false.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "scene_window/window_settings.h"
#include "support/test_files.h"

namespace {

// A relative path in the working directory. Each case overwrites or removes the file before use.
const char* kFile = "settings_test.ini";

void WriteFile(const std::string& text) {
    std::ofstream(kFile, std::ios::trunc) << text;
}

TEST(WindowSettingsTest, SavedSettingsReadBackAsTheyWere) {
    scene::WindowSettings saved;
    saved.width = 800;
    saved.height = 600;
    // A negative coordinate checks that the sign survives the round trip.
    saved.positionX = -40;
    saved.positionY = 50;
    saved.hasPosition = true;
    ASSERT_TRUE(scene::SaveWindowSettings(kFile, saved));

    // A small JSON document with plain keys.
    std::ifstream file(kFile);
    // Parsing throws on malformed text, so this also proves the file is valid JSON.
    const nlohmann::json document = nlohmann::json::parse(file);
    EXPECT_EQ(document.at("windowWidth"), 800);
    EXPECT_EQ(document.at("windowHeight"), 600);

    scene::WindowSettings loaded;
    EXPECT_TRUE(scene::LoadWindowSettings(kFile, loaded));
    EXPECT_EQ(loaded.width, 800);
    EXPECT_EQ(loaded.height, 600);
    EXPECT_EQ(loaded.positionX, -40);
    EXPECT_EQ(loaded.positionY, 50);
    EXPECT_TRUE(loaded.hasPosition);
}

TEST(WindowSettingsTest, DamagedOrImplausibleFilesLeaveTheSizeAlone) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file at all
    };
    // "too large" holds 99999999999, past the 2147483647 an int can hold. It must be rejected, not
    // wrapped.
    const Case cases[] = {
        {"missing", nullptr},
        {"not json", "windowWidth=800"},
        {"not an object", "[800, 600]"},
        {"text values", R"({"windowWidth": "800", "windowHeight": "600"})"},
        {"fractions", R"({"windowWidth": 800.5, "windowHeight": 600})"},
        {"too small", R"({"windowWidth": 10, "windowHeight": 600})"},
        {"too large", R"({"windowWidth": 800, "windowHeight": 99999999999})"},
        {"negative", R"({"windowWidth": -800, "windowHeight": 600})"},
        {"height missing", R"({"windowWidth": 800})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing first gives the missing case no file, and each other case only its own text.
        std::remove(kFile);
        if (c.text != nullptr)
            WriteFile(c.text);
        scene::WindowSettings settings;
        // Odd values that no case writes, so a partial overwrite would show.
        settings.width = 321;
        settings.height = 234;
        EXPECT_FALSE(scene::LoadWindowSettings(kFile, settings));
        EXPECT_EQ(settings.width, 321);
        EXPECT_EQ(settings.height, 234);
        EXPECT_FALSE(settings.hasPosition);
    }
    // A folder opens but cannot be read, and a pipe without a writer would
    // hold the open for ever: both count as no file at all.
    ASSERT_TRUE(MakeFolder("settings_folder"));
    ASSERT_TRUE(MakePipe("settings_pipe"));
    for (const char* path : {"settings_folder", "settings_pipe"}) {
        SCOPED_TRACE(path);
        scene::WindowSettings settings;
        settings.width = 321;
        EXPECT_FALSE(scene::LoadWindowSettings(path, settings));
        EXPECT_EQ(settings.width, 321);
    }
}

TEST(WindowSettingsTest, ASizeWithoutAPositionIsStillUsed) {
    // X without Y is an incomplete position, so the size is taken but hasPosition stays false.
    WriteFile(R"({"windowWidth": 900, "windowHeight": 700, "windowPositionX": 5})");
    scene::WindowSettings settings;
    EXPECT_FALSE(scene::LoadWindowSettings(kFile, settings));
    EXPECT_EQ(settings.width, 900);
    EXPECT_EQ(settings.height, 700);
    EXPECT_FALSE(settings.hasPosition);
}

}  // namespace
