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
#include <vector>

#include <X11/Xauth.h>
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

// The first display number from `from` on that has neither a socket file
// nor a lock file; empty when the next hundred all have one.
std::string FreeDisplayNumber(int from) {
    for (int n = from; n < from + 100; n++)
        if (DisplayNumberLooksFree(std::to_string(n)))
            return std::to_string(n);
    return {};
}

TEST(DisplayReach, NamesTheDisplayAndEachSocketWithTheSystemsError) {
    const std::string n = FreeDisplayNumber(1999);
    ASSERT_FALSE(n.empty()) << "display numbers 1999 to 2098 are all in use";
    // Nothing listens under either name: connecting to an abstract name
    // nobody bound is refused, and the socket file is not there.
    const std::string sockets = ": abstract socket \"@/tmp/.X11-unix/X" + n + "\": " + std::strerror(ECONNREFUSED) +
                                "; socket file \"/tmp/.X11-unix/X" + n + "\": " + std::strerror(ENOENT);
    const struct {
        std::string name;
        bool set;
        std::string expected;
    } cases[] = {
        {"", false, "cannot open the X display: DISPLAY is not set"},
        {"", true, "cannot open the X display: DISPLAY is not set"},
        {":" + n, true, "cannot open the X display \":" + n + "\"" + sockets},
        {":" + n + ".0", true, "cannot open the X display \":" + n + ".0\"" + sockets},
        {"unix:" + n, true, "cannot open the X display \"unix:" + n + "\"" + sockets},
        // Reached over TCP or not a display at all: only named.
        {"elsewhere:0", true, "cannot open the X display \"elsewhere:0\""},
        {"garbage", true, "cannot open the X display \"garbage\""},
        {":x1", true, "cannot open the X display \":x1\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeUnreachableDisplay(c.set ? c.name.c_str() : nullptr), c.expected)
            << (c.set ? c.name : "(not set)");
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
        FAIL() << "no free display number to stand in for";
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

// An entry of an authority file: the family of the address (FamilyLocal:
// this host by name; FamilyWild: any host), the address, the display number
// (empty: any display), the authorization protocol and its data.
struct AuthorityEntry {
    unsigned short family;
    std::string address;
    std::string number;
    std::string protocol;
    std::string data;
};

// An authority file, written field by field: each entry's family in two
// bytes, then its other fields, each with its length in two bytes; all
// numbers most significant byte first.
void WriteAuthority(const std::string& path, const std::vector<AuthorityEntry>& entries) {
    std::ofstream out(path, std::ios::binary);
    const auto number = [&](std::size_t value) {
        out.put(static_cast<char>(value >> 8 & 0xff)).put(static_cast<char>(value & 0xff));
    };
    for (const AuthorityEntry& entry : entries) {
        number(entry.family);
        for (const std::string* field : {&entry.address, &entry.number, &entry.protocol, &entry.data}) {
            number(field->size());
            out << *field;
        }
    }
}

// A new authority file in the case's folder with `entries`; for none, the
// name of a file that is not there.
std::string NewAuthorityFile(const std::vector<AuthorityEntry>& entries) {
    static int made = 0;
    const std::string file = "client-" + std::to_string(made++) + ".auth";
    if (!entries.empty())
        WriteAuthority(file, entries);
    return file;
}

// This host's name, under which an authority file holds its local entries.
std::string ThisHost() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Points XAUTHORITY, where Xlib and the description both look for the
// credentials to send, at `file` in the case's folder while it lives.
class UsingAuthority {
public:
    explicit UsingAuthority(const std::string& file) {
        const char* value = std::getenv("XAUTHORITY");
        wasSet = value != nullptr;
        saved = wasSet ? value : "";
        setenv("XAUTHORITY", (std::filesystem::current_path() / file).c_str(), 1);
    }
    ~UsingAuthority() {
        if (wasSet)
            setenv("XAUTHORITY", saved.c_str(), 1);
        else
            unsetenv("XAUTHORITY");
    }
    UsingAuthority(const UsingAuthority&) = delete;
    UsingAuthority& operator=(const UsingAuthority&) = delete;

private:
    bool wasSet;
    std::string saved;
};

const std::string kCookieProtocol = "MIT-MAGIC-COOKIE-1";

// The set-up request carries the credentials Xlib would send to the
// display: the authority file's cookie for this host or any host, and for
// that display or any display; none when the file has no such entry.
TEST(DisplayReach, SendsTheCredentialsOfTheAuthorityFile) {
    ScriptedXServer server;
    if (server.listener < 0)
        FAIL() << "no free display number to stand in for";
    const std::string cookie("\x00\x01\xfe\xff" "0123456789ab", 16);
    const std::string otherNumber = std::to_string(std::stoi(server.number) + 1);
    // Little-endian, protocol 11.0, then the lengths of the protocol's name
    // and data (16 bits each), two unused bytes.
    const auto header = [](std::size_t nameLength, std::size_t dataLength) {
        return std::string("l\0\x0b\0\0\0", 6) + static_cast<char>(nameLength) + '\0' +
               static_cast<char>(dataLength) + std::string(3, '\0');
    };
    const std::string withoutCredentials = header(0, 0);
    // A name of 18 bytes is padded with two.
    const std::string withCookie = header(18, 16) + kCookieProtocol + std::string(2, '\0') + cookie;
    const struct {
        const char* label;
        std::vector<AuthorityEntry> entries;
        std::string request;
    } cases[] = {
        {"no authority file", {}, withoutCredentials},
        {"a cookie for this host and display",
         {{FamilyLocal, ThisHost(), server.number, kCookieProtocol, cookie}},
         withCookie},
        {"a cookie for any host", {{FamilyWild, "", server.number, kCookieProtocol, cookie}}, withCookie},
        {"a cookie for any display of this host", {{FamilyLocal, ThisHost(), "", kCookieProtocol, cookie}}, withCookie},
        {"cookies for another display and another host only",
         {{FamilyLocal, ThisHost(), otherNumber, kCookieProtocol, cookie},
          {FamilyLocal, "elsewhere.invalid", server.number, kCookieProtocol, cookie}},
         withoutCredentials},
        {"a cookie whose length is no multiple of four",
         {{FamilyLocal, ThisHost(), server.number, kCookieProtocol, "abcde"}},
         header(18, 5) + kCookieProtocol + std::string(2, '\0') + "abcde" + std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const UsingAuthority authority(NewAuthorityFile(c.entries));
        bool answered = false;
        std::thread serving([&] { answered = server.AnswerOnce(std::string("\x01\0\x0b\0\0\0\0\0", 8)); });
        const std::string name = ":" + server.number;
        const std::string described = DescribeUnreachableDisplay(name.c_str());
        serving.join();
        EXPECT_TRUE(answered);
        EXPECT_EQ(server.request, c.request);
        EXPECT_EQ(described, "cannot open the X display \"" + name + "\": abstract socket \"@/tmp/.X11-unix/X" +
                                 server.number + "\": connected, and the server accepts connections now");
    }
}

// The cookie the test's own X servers want, for any host and display.
const std::string kServerCookie = "0123456789abcdef";

// The authority file of a server that wants kServerCookie.
void WriteCookieFile(const std::string& path) {
    WriteAuthority(path, {{FamilyWild, "", "", kCookieProtocol, kServerCookie}});
}

// What Xlib and the description make of `display` with the credentials of
// the authority file `file`.
struct BothTried {
    bool xlibGotIn;
    std::string xlibSaid;  // what Xlib's transport wrote to standard error, without the line end
    std::string described;
};

BothTried TryWithAuthority(const std::string& display, const std::string& file) {
    const UsingAuthority authority(file);
    BothTried tried;
    testing::internal::CaptureStderr();
    ::Display* connection = XOpenDisplay(display.c_str());
    tried.xlibSaid = testing::internal::GetCapturedStderr();
    tried.xlibGotIn = connection != nullptr;
    if (connection != nullptr)
        XCloseDisplay(connection);
    while (!tried.xlibSaid.empty() && tried.xlibSaid.back() == '\n')
        tried.xlibSaid.pop_back();
    tried.described = DescribeUnreachableDisplay(display.c_str());
    return tried;
}

// A server that does not take the client's credentials refuses the
// connection with a reason, which Xlib's transport writes to standard error
// as it gives up; the description asks the server again with the same
// credentials and gives the same reason.
TEST(DisplayReach, GivesTheServersReasonForRefusing) {
    WriteCookieFile("server.auth");
    PrivateXServer server({"-auth", std::string(std::filesystem::current_path() / "server.auth")});
    if (server.display.empty())
        FAIL() << "cannot start Xvfb";
    const std::string number = server.display.substr(1);
    const std::string otherNumber = std::to_string(std::stoi(number) + 1);
    const std::string wrongCookie = "fedcba9876543210";
    const struct {
        const char* label;
        std::vector<AuthorityEntry> entries;
        bool sendsACookie;
    } cases[] = {
        {"no authority file", {}, false},
        // The right cookie, for a display other than this one.
        {"no entry for the display", {{FamilyLocal, ThisHost(), otherNumber, kCookieProtocol, kServerCookie}}, false},
        {"a wrong cookie for this host", {{FamilyLocal, ThisHost(), number, kCookieProtocol, wrongCookie}}, true},
        {"a wrong cookie for any host", {{FamilyWild, "", number, kCookieProtocol, wrongCookie}}, true},
    };
    std::string reasonWithoutACookie;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const BothTried tried = TryWithAuthority(server.display, NewAuthorityFile(c.entries));
        ASSERT_FALSE(tried.xlibGotIn) << "the server let a client without its cookie in";
        ASSERT_FALSE(tried.xlibSaid.empty());
        EXPECT_EQ(tried.described, "cannot open the X display \"" + server.display +
                                       "\": abstract socket \"@/tmp/.X11-unix/X" + number +
                                       "\": the server refused the connection: " + tried.xlibSaid);
        // A wrong cookie is answered otherwise than none.
        if (reasonWithoutACookie.empty())
            reasonWithoutACookie = tried.xlibSaid;
        EXPECT_EQ(tried.xlibSaid == reasonWithoutACookie, !c.sendsACookie) << tried.xlibSaid;
    }
}

// With the cookie the server wants, the server lets the description's
// client in, as it does Xlib.
TEST(DisplayReach, SaysTheServerTakesTheRightCookie) {
    WriteCookieFile("server.auth");
    PrivateXServer server({"-auth", std::string(std::filesystem::current_path() / "server.auth")});
    if (server.display.empty())
        FAIL() << "cannot start Xvfb";
    const std::string number = server.display.substr(1);
    const BothTried tried = TryWithAuthority(
        server.display, NewAuthorityFile({{FamilyLocal, ThisHost(), number, kCookieProtocol, kServerCookie}}));
    EXPECT_TRUE(tried.xlibGotIn) << tried.xlibSaid;
    EXPECT_EQ(tried.described, "cannot open the X display \"" + server.display + "\": abstract socket \"@/tmp/.X11-unix/X" +
                                   number + "\": connected, and the server accepts connections now");
}

}  // namespace
