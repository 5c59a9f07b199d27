#pragma once

#include <string>

namespace scene {

// Window geometry kept between runs, in screen coordinates.
struct WindowSettings {
    int width = 1280;
    int height = 720;
    int positionX = 100;
    int positionY = 100;
    bool hasPosition = false;
};

// Reads a settings file written by SaveWindowSettings. Only values that
// are present, integers and plausible replace those in `settings`; a
// missing or damaged file leaves them as they were. Returns true when the
// file was read and all its values were used.
bool LoadWindowSettings(const std::string& path, WindowSettings& settings);
bool SaveWindowSettings(const std::string& path, const WindowSettings& settings);

}  // namespace scene
