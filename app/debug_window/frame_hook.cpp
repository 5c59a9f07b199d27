/*
 * Holds the one process-wide frame hook under a mutex and reads back the frame for it.
 * CallFrameHook copies the hook under the lock and calls the copy unlocked, so a hook may itself
 * call SetFrameHook without deadlocking.
 */
#include "debug_window/frame_hook.h"

#include <GL/gl.h>

#include <mutex>

namespace debug_window {

namespace {

std::mutex hookMutex;
FrameHook frameHook;

}  // namespace

void SetFrameHook(FrameHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    frameHook = std::move(hook);
}

void CallFrameHook(int width, int height) {
    FrameHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = frameHook;
    }
    if (hook)
        hook(width, height);
}

std::vector<std::uint8_t> ReadFramePixels(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Waits for drawing to finish so the read sees the whole frame.
    glFinish();
    glReadBuffer(GL_BACK);
    // Rows are packed with no padding, matching the width*height*4 buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

}  // namespace debug_window
