#include "scene_window/window_settings.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "files/input_file.h"

namespace scene {

namespace {

constexpr int kMinimumSize = 64;
constexpr int kMaximumSize = 16384;
constexpr int kMaximumPosition = 32768;

bool ReadInt(const nlohmann::json& document, const char* key, int low, int high, int& value) {
    auto found = document.find(key);
    if (found == document.end() || !found->is_number_integer())
        return false;
    const long long read = found->get<long long>();
    if (read < low || read > high)
        return false;
    value = static_cast<int>(read);
    return true;
}

}  // namespace

bool LoadWindowSettings(const std::string& path, WindowSettings& settings) {
    // A folder opens but cannot be read: like a missing file, it leaves the
    // settings as they are.
    std::string text;
    if (!ReadRegularFile(path, text))
        return false;
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return false;

    bool complete = true;
    int width = settings.width;
    int height = settings.height;
    // A size is only taken whole: half of an old size and half of a new
    // one would be a shape nobody chose.
    if (ReadInt(document, "windowWidth", kMinimumSize, kMaximumSize, width) &&
        ReadInt(document, "windowHeight", kMinimumSize, kMaximumSize, height)) {
        settings.width = width;
        settings.height = height;
    } else {
        complete = false;
    }
    int x = settings.positionX;
    int y = settings.positionY;
    if (ReadInt(document, "windowPositionX", -kMaximumPosition, kMaximumPosition, x) &&
        ReadInt(document, "windowPositionY", -kMaximumPosition, kMaximumPosition, y)) {
        settings.positionX = x;
        settings.positionY = y;
        settings.hasPosition = true;
    } else {
        complete = false;
    }
    return complete;
}

bool SaveWindowSettings(const std::string& path, const WindowSettings& settings) {
    nlohmann::json document;
    document["windowWidth"] = settings.width;
    document["windowHeight"] = settings.height;
    document["windowPositionX"] = settings.positionX;
    document["windowPositionY"] = settings.positionY;
    std::ofstream file(path, std::ios::trunc);
    if (!file)
        return false;
    file << document.dump(2) << "\n";
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace scene
