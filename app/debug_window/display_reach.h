#pragma once

#include <string>

namespace debug_window {

// Says why no connection to the X display `name` (as in DISPLAY; null when
// it is not set) can be made, for the message of a window that cannot open:
// the display, and for a local display each socket tried, in the order
// Xlib tries them, with the system's error or the server's own reason for
// refusing the connection. Asks the server again to learn it, with the
// credentials Xlib sends (the user's authority file: XAUTHORITY, else
// ~/.Xauthority), so it is meant for a connection that has just failed.
std::string DescribeUnreachableDisplay(const char* name);

}  // namespace debug_window
