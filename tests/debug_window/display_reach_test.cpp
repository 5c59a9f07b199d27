// A window that cannot reach its X display says which display, which socket
// and why.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// A stand-in for an X server on the abstract socket of a display number
// nobody uses, giving each client that connects the answer it is told to.
class ScriptedXServer {
public:
    ScriptedXServer() {
        for (int n = 4000; n < 4100 && listener < 0; n++) {
            if (!DisplayNumberLooksFree(std::to_string(n)))
                continue;
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0) {
                listener = fd;
                number = std::to_string(n);
            } else {
                close(fd);
            }
        }
    }
    ~ScriptedXServer() {
        if (listener >= 0)
            close(listener);
    }

    // Takes one connection within a minute, reads its set-up request into
    // `request` and writes `answer`; false when no client came or its
    // request was cut short.
    bool AnswerOnce(const std::string& answer) {
        request.clear();
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, 60000) != 1)
            return false;
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            return false;
        // Byte order, an unused byte, the protocol version (two 16-bit
        // numbers), the lengths of the authorization protocol's name and of
        // its data, two unused bytes; then the name and the data, each
        // padded to a multiple of four bytes. A client that says it is
        // little-endian ('l') sends its numbers least significant byte first.
        bool whole = ReadInto(client, 12);
        if (whole) {
            const auto number = [&](std::size_t at) {
                return static_cast<std::size_t>(static_cast<unsigned char>(request[at])) |
                       static_cast<std::size_t>(static_cast<unsigned char>(request[at + 1])) << 8;
            };
            const auto padded = [](std::size_t length) { return (length + 3) / 4 * 4; };
            whole = request[0] == 'l' && ReadInto(client, padded(number(6)) + padded(number(8)));
        }
        const bool sent = write(client, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        close(client);
        return whole && sent;
    }

    int listener = -1;
    std::string number;
    std::string request;  // the last client's set-up request

private:
    // Reads `size` more bytes of the request; false when the client closed
    // the connection first.
    bool ReadInto(int client, std::size_t size) {
        const std::size_t start = request.size();
        request.resize(start + size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = read(client, &request[start + got], size - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        request.resize(start + got);
        return got == size;
    }
};

// The server's answer to the set-up request, byte by byte: the status (0
// refused, 1 accepted, 2 authenticate); when refused, the reason's length,
// the protocol version (two 16-bit numbers), the length of the rest in
// 4-byte units (16 bits, least significant first), then the reason, padded
// to a multiple of four.
TEST(DisplayReach, ReadsTheServersAnswerToTheSetUpRequest) {
    ScriptedXServer server;
    if (server.listener < 0)
        GTEST_SKIP() << "no free display number to stand in for";
    // Refused, a reason of 5 bytes, protocol 11.0.
    const std::string header("\0\x05\x0b\0\0\0", 6);
    const struct {
        const char* label;
        std::string answer;
        std::string said;
    } cases[] = {
        {"a reason padded with other bytes", header + std::string("\x02\0", 2) + "Nope!XYZ",
         "the server refused the connection: Nope!"},
        // 256 units: only the upper byte of the length is set.
        {"a reason in a long rest", std::string("\0\xc8\x0b\0\0\0\0\x01", 8) + std::string(200, 'r') + std::string(824, 'P'),
         "the server refused the connection: " + std::string(200, 'r')},
        {"a reason that ends in a line end", header + std::string("\x02\0", 2) + std::string("Busy\n\0\0\0", 8),
         "the server refused the connection: Busy"},
        {"a rest cut short", header + std::string("\x02\0", 2) + "Nop",
         "the server refused the connection, without a reason"},
        {"accepted", std::string("\x01\0\x0b\0\0\0\0\0", 8), "connected, and the server accepts connections now"},
        {"authenticate", std::string("\x02\0\0\0\0\0\0\0", 8), "connected, and the server asks for authentication"},
        {"an unknown status", std::string("\x07\0\0\0\0\0\0\0", 8), "connected, and the server's answer cannot be read"},
        {"an answer cut short", std::string("\0\x05", 2), "connected, but the server did not answer the set-up request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bool answered = false;
        std::thread serving([&] { answered = server.AnswerOnce(c.answer); });
        const std::string name = ":" + server.number;
        const std::string described = DescribeUnreachableDisplay(name.c_str());
        serving.join();
        EXPECT_TRUE(answered);
        EXPECT_EQ(described, "cannot open the X display \"" + name + "\": abstract socket \"@/tmp/.X11-unix/X" +
                                 server.number + "\": " + c.said);
    }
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
