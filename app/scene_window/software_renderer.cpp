/*
 * Tells CPU-rasterising GL drivers apart by lowercasing the renderer text and searching it for any
 * of a fixed list of driver names.
 */
#include "scene_window/software_renderer.h"

#include <algorithm>
#include <cctype>

namespace scene {

bool IsSoftwareRenderer(const std::string& rendererName) {
    std::string lower = rendererName;
    // Passing unsigned char keeps tolower defined for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const char* const softwareNames[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                                         "gdi generic"};
    for (const char* name : softwareNames) {
        if (lower.find(name) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace scene
