#pragma once

// A top-level X11 window with a GLX compatibility-profile context (the
// debug drawing is fixed-function immediate mode), its 3D views and toggle
// panels. Everything runs on the thread that opened it, which may be any
// thread: the window has an X connection of its own and never goes through
// GLFW, so it can live beside a GLFW window on the main thread.
//
//     debug_window::Window window;
//     std::string error;
//     if (!window.Open("3D", 640, 480, error)) { report error; return; }
//     View& view = window.CreateDisplay();
//     while (!window.ShouldQuit()) { ...draw...; window.FinishFrame(); }
//
// Destroying the window closes it and its connection.

#include <deque>
#include <memory>
#include <string>

#include "debug_window/toggle_panel.h"
#include "debug_window/view.h"

namespace debug_window {

class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window at the top-left of the screen and makes its context
    // current on this thread. On failure (no display, no GLX, no suitable
    // visual or context) leaves nothing open, says why in error and returns
    // false.
    bool Open(const std::string& title, int width, int height, std::string& error);
    bool IsOpen() const;

    // Views and panels live as long as the window.
    View& CreateDisplay();
    TogglePanel& CreatePanel(const std::string& name);

    // True once the window has been asked to close (its close button).
    bool ShouldQuit() const { return quitRequested; }
    // Draws the panels, calls the frame hook, shows the frame and handles
    // the window's pending events (mouse, resize, close).
    void FinishFrame();

private:
    void HandleEvents();
    // Lays the views and panels out again for the window's current size.
    void ResizeViews();
    void Close();

    struct Native;
    std::unique_ptr<Native> native;
    std::deque<View> views;
    std::deque<TogglePanel> panels;
    int width = 0;
    int height = 0;
    bool quitRequested = false;
};

}  // namespace debug_window
