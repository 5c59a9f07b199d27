// The X servers our scripts start for test runs (scripts/xvfb.sh), as seen by
// their clients.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "support/private_x_server.h"

namespace {

// An X server that resets when its last client leaves drops the clients
// that connect while it does: with windows opening and closing one after
// another, one connection in a few dozen fails. Ours never reset.
TEST(XServerOfOurs, ServesEveryClientThatConnectsJustAsTheLastOneLeft) {
    PrivateXServer server;
    if (server.display.empty())
        GTEST_SKIP() << "cannot start Xvfb";
    int refused = 0;
    for (int i = 0; i < 200; i++) {
        ::Display* display = XOpenDisplay(server.display.c_str());
        if (display == nullptr) {
            refused++;
            continue;
        }
        XCloseDisplay(display);
    }
    EXPECT_EQ(refused, 0);
}

}  // namespace
