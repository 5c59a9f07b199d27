// A window that cannot reach its X display says which display, which socket
// and why.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <X11/Xlib.h>

#include "debug_window/display_reach.h"
#include "support/private_x_server.h"

namespace {

using debug_window::DescribeUnreachableDisplay;

bool DisplayNumberLooksFree(const std::string& number) {
    struct stat status;
    return stat(("/tmp/.X11-unix/X" + number).c_str(), &status) != 0 &&
           stat(("/tmp/.X" + number + "-lock").c_str(), &status) != 0;
}

TEST(DisplayReach, NamesTheDisplayAndEachSocketWithTheSystemsError) {
    if (!DisplayNumberLooksFree("1999"))
        GTEST_SKIP() << "display 1999 is in use here";
    // Nothing listens under either name: connecting to an abstract name
    // nobody bound is refused, and the socket file is not there.
    const std::string sockets = ": abstract socket \"@/tmp/.X11-unix/X1999\": " + std::string(std::strerror(ECONNREFUSED)) +
                                "; socket file \"/tmp/.X11-unix/X1999\": " + std::strerror(ENOENT);
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {nullptr, "cannot open the X display: DISPLAY is not set"},
        {"", "cannot open the X display: DISPLAY is not set"},
        {":1999", "cannot open the X display \":1999\"" + sockets},
        {":1999.0", "cannot open the X display \":1999.0\"" + sockets},
        {"unix:1999", "cannot open the X display \"unix:1999\"" + sockets},
        // Reached over TCP or not a display at all: only named.
        {"elsewhere:0", "cannot open the X display \"elsewhere:0\""},
        {"garbage", "cannot open the X display \"garbage\""},
        {":x1", "cannot open the X display \":x1\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeUnreachableDisplay(c.name), c.expected) << (c.name ? c.name : "(not set)");
}

// An authority file with one cookie, written field by field: family (any
// address), address, display number, protocol name, cookie; each field but
// the first with its length in two bytes, most significant first.
void WriteCookieFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const auto field = [&](const std::string& bytes) {
        out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xff));
        out << bytes;
    };
    out.put('\xff').put('\xff');
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string("0123456789abcdef"));
}

// A server that wants a cookie the client does not have refuses the
// connection with a reason, which Xlib's transport writes to standard error
// as it gives up; the description asks the server again and gives the same.
TEST(DisplayReach, GivesTheServersReasonForRefusing) {
    WriteCookieFile("server.auth");
    PrivateXServer server({"-auth", std::string(std::filesystem::current_path() / "server.auth")});
    if (server.display.empty())
        GTEST_SKIP() << "cannot start Xvfb";
    const char* savedAuthority = std::getenv("XAUTHORITY");
    const std::string saved = savedAuthority ? savedAuthority : "";
    setenv("XAUTHORITY", (std::filesystem::current_path() / "no-such-authority").c_str(), 1);

    testing::internal::CaptureStderr();
    ::Display* display = XOpenDisplay(server.display.c_str());
    const std::string transportSaid = testing::internal::GetCapturedStderr();
    const std::string described = DescribeUnreachableDisplay(server.display.c_str());
    if (savedAuthority)
        setenv("XAUTHORITY", saved.c_str(), 1);
    else
        unsetenv("XAUTHORITY");
    if (display != nullptr)
        XCloseDisplay(display);
    ASSERT_EQ(display, nullptr) << "the server let a client without its cookie in";

    std::string reason = transportSaid;
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    ASSERT_FALSE(reason.empty());
    const std::string number = server.display.substr(1);
    EXPECT_EQ(described, "cannot open the X display \"" + server.display + "\": abstract socket \"@/tmp/.X11-unix/X" +
                             number + "\": the server refused the connection: " + reason);
}

}  // namespace
