// A protocol error on a debug window's connection is kept for the window to
// check instead of ending the process, as Xlib's default handler would.
#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h>

#include "debug_window/x_errors.h"

namespace {

TEST(XErrors, AnErrorOnAWatchedConnectionIsKeptAndTheProcessGoesOn) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    debug_window::WatchErrors(display);
    EXPECT_EQ(debug_window::TakeError(display), 0);

    // No window has this id: the server answers BadWindow.
    XMapWindow(display, static_cast<::Window>(0x7fffff01));
    EXPECT_EQ(debug_window::TakeError(display), BadWindow);
    EXPECT_EQ(debug_window::TakeError(display), 0);  // taken once

    // The connection is still usable.
    ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    EXPECT_NE(window, 0u);
    XDestroyWindow(display, window);
    EXPECT_EQ(debug_window::TakeError(display), 0);

    debug_window::StopWatchingErrors(display);
    XCloseDisplay(display);
}

}  // namespace
