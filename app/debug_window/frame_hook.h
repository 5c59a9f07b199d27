#pragma once

// A hook for tests: called on the render thread at the end of every frame,
// after everything is drawn and before the buffers are swapped, with the
// window's OpenGL context current and its size in pixels. The hook may read
// the frame back with ReadFramePixels. One hook for the whole process;
// setting an empty function removes it.

#include <cstdint>
#include <functional>
#include <vector>

namespace debug_window {

using FrameHook = std::function<void(int width, int height)>;

void SetFrameHook(FrameHook hook);
// Calls the hook if one is set; the window does this.
void CallFrameHook(int width, int height);

// The back buffer as RGBA bytes, rows from the bottom up (OpenGL's order).
std::vector<std::uint8_t> ReadFramePixels(int width, int height);

}  // namespace debug_window
