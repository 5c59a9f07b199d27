#include "debug_window/display_reach.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace debug_window {

namespace {

// The display number of a local display name ("[unix]:N[.S]"); false for a
// name with a host, which is reached over TCP, or one that cannot be read.
bool LocalDisplayNumber(const std::string& name, std::string& number) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = name.substr(0, colon);
    if (!host.empty() && host != "unix")
        return false;
    number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
    if (number.empty() || number.size() > 5)
        return false;
    for (char c : number)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Reads exactly `size` bytes before `deadline`.
bool ReadAll(int fd, char* into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// What the server on a connected socket says to a set-up request without
// authorization.
std::string AskServer(int fd) {
    // Little-endian, protocol 11.0, no authorization.
    const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request))
        return "connected, but the set-up request could not be sent: " + std::string(std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char header[8];
    if (!ReadAll(fd, header, sizeof header, deadline))
        return "connected, but the server did not answer the set-up request";
    switch (header[0]) {
    case 1:
        return "connected, and the server accepts connections now";
    case 2:
        return "connected, and the server asks for authentication";
    case 0:
        break;
    default:
        return "connected, and the server's answer cannot be read";
    }
    // Refused: the reason's length, then the rest's length in 4-byte units.
    const std::size_t reasonLength = static_cast<unsigned char>(header[1]);
    const std::size_t restLength = 4 * (static_cast<unsigned char>(header[6]) |
                                        static_cast<std::size_t>(static_cast<unsigned char>(header[7])) << 8);
    std::string reason(restLength, '\0');
    if (!ReadAll(fd, reason.data(), restLength, deadline))
        return "the server refused the connection, without a reason";
    reason.resize(std::min(reasonLength, restLength));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\0'))
        reason.pop_back();
    return "the server refused the connection: " + reason;
}

// Connects to one socket of the display; true when it connected, with what
// the server said, otherwise the system's error, in `outcome`.
bool TrySocket(const std::string& path, bool abstract, std::string& outcome) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (offset + path.size() >= sizeof address.sun_path) {
        outcome = "name too long";
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                                    (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        outcome = std::strerror(errno);
        return false;
    }
    // Non-blocking, so that a server whose queue of new connections is full
    // is told as such instead of holding this call.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    outcome = connected ? AskServer(fd) : std::strerror(errno);
    ::close(fd);
    return connected;
}

}  // namespace

std::string DescribeUnreachableDisplay(const char* name) {
    if (name == nullptr || *name == '\0')
        return "cannot open the X display: DISPLAY is not set";
    const std::string text = "cannot open the X display \"" + std::string(name) + "\"";
    std::string number;
    if (!LocalDisplayNumber(name, number))
        return text;
    const std::string path = "/tmp/.X11-unix/X" + number;
    std::string outcome;
    if (TrySocket(path, true, outcome))
        return text + ": abstract socket \"@" + path + "\": " + outcome;
    std::string described = text + ": abstract socket \"@" + path + "\": " + outcome;
    TrySocket(path, false, outcome);
    return described + "; socket file \"" + path + "\": " + outcome;
}

}  // namespace debug_window
