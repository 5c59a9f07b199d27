#include "debug_window/display_reach.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xauth.h>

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

// Reads `size` bytes into `bytes` (`event` POLLIN), or sends them (POLLOUT),
// before `deadline`; false when the connection ends or fails first, or the
// time is up (errno ETIMEDOUT).
bool Transfer(int fd, short event, char* bytes, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, event, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            errno = ETIMEDOUT;
        if (polled <= 0)
            return false;
        const ssize_t n = event == POLLIN ? ::read(fd, bytes + done, size - done)
                                          : ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// An authorization protocol's name and data, as a set-up request carries
// them; both empty for none.
struct Credentials {
    std::string protocol;
    std::string data;
};

// The credentials Xlib sends to local display `number`: the entry of the
// user's authority file (XAUTHORITY, else ~/.Xauthority) for this host by
// name, or for any host, and for that display or any display; none when
// the file has no such entry. Only MIT-MAGIC-COOKIE-1 is looked for: a
// server that wants another protocol is asked as by a client without one.
Credentials LocalCredentials(const std::string& number) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    char cookie[] = "MIT-MAGIC-COOKIE-1";
    char* protocols[] = {cookie};
    const int protocolLengths[] = {static_cast<int>(sizeof cookie - 1)};
    Xauth* entry = ::XauGetBestAuthByAddr(FamilyLocal, static_cast<unsigned short>(std::strlen(host)), host,
                                          static_cast<unsigned short>(number.size()), number.c_str(), 1, protocols,
                                          protocolLengths);
    if (entry == nullptr)
        return {};
    Credentials credentials{std::string(entry->name, entry->name_length), std::string(entry->data, entry->data_length)};
    ::XauDisposeAuth(entry);
    return credentials;
}

// The connection set-up request, little-endian: byte order, an unused byte,
// protocol 11.0 (two 16-bit numbers), the lengths of the authorization
// protocol's name and data (16 bits each), two unused bytes, then the name
// and the data, each padded to a multiple of four bytes.
std::string SetUpRequest(const Credentials& credentials) {
    std::string request = {'l', '\0'};
    const auto number = [&](std::size_t value) {
        request += static_cast<char>(value & 0xff);
        request += static_cast<char>(value >> 8 & 0xff);
    };
    const auto padded = [&](const std::string& bytes) {
        request += bytes;
        request.append((4 - bytes.size() % 4) % 4, '\0');
    };
    number(11);
    number(0);
    number(credentials.protocol.size());
    number(credentials.data.size());
    number(0);
    padded(credentials.protocol);
    padded(credentials.data);
    return request;
}

// What the server on a connected socket says to a set-up request with
// `credentials`.
std::string AskServer(int fd, const Credentials& credentials) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string request = SetUpRequest(credentials);
    if (!Transfer(fd, POLLOUT, request.data(), request.size(), deadline))
        return "connected, but the set-up request could not be sent: " + std::string(std::strerror(errno));
    char header[8];
    if (!Transfer(fd, POLLIN, header, sizeof header, deadline))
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
    if (!Transfer(fd, POLLIN, reason.data(), restLength, deadline))
        return "the server refused the connection, without a reason";
    reason.resize(std::min(reasonLength, restLength));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\0'))
        reason.pop_back();
    return "the server refused the connection: " + reason;
}

// Connects to one socket of the display; true when it connected, with what
// the server said, otherwise the system's error, in `outcome`.
bool TrySocket(const std::string& path, bool abstract, const Credentials& credentials, std::string& outcome) {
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
    outcome = connected ? AskServer(fd, credentials) : std::strerror(errno);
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
    const Credentials credentials = LocalCredentials(number);
    std::string outcome;
    if (TrySocket(path, true, credentials, outcome))
        return text + ": abstract socket \"@" + path + "\": " + outcome;
    std::string described = text + ": abstract socket \"@" + path + "\": " + outcome;
    TrySocket(path, false, credentials, outcome);
    return described + "; socket file \"" + path + "\": " + outcome;
}

}  // namespace debug_window
