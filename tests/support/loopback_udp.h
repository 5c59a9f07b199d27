#pragma once

// Plain loopback UDP endpoints for tests, apart from the code under test:
// a listener that collects what the server publishes, a sender of
// orientation datagrams as the body trackers send them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

class LoopbackUdp {
public:
    // Bound to 127.0.0.1:port; port 0 takes any free one (see Port()).
    explicit LoopbackUdp(uint16_t port = 0) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = Address(port);
        bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~LoopbackUdp() {
        if (fd >= 0)
            close(fd);
    }
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    bool IsBound() const { return bound; }

    uint16_t Port() const {
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

    // The next datagram, or nothing when none came within the timeout.
    std::optional<std::string> Receive(int timeoutMillis) {
        pollfd waiting = {fd, POLLIN, 0};
        if (poll(&waiting, 1, timeoutMillis) != 1)
            return std::nullopt;
        char buffer[65536];
        const ssize_t length = recv(fd, buffer, sizeof(buffer), 0);
        if (length < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<size_t>(length));
    }

    // Drops whatever has queued up so far.
    void Drain() {
        while (Receive(0)) {
        }
    }

    bool SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
        sockaddr_in address = Address(port);
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
               static_cast<ssize_t>(bytes.size());
    }

private:
    static sockaddr_in Address(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int fd = -1;
    bool bound = false;
};

struct TrackerOrientation {
    uint8_t id;
    float w, x, y, z;
};

// 'Q', the count, then one 32-byte little-endian record per tracker: id,
// w, x, y, z, twelve bytes of the device's own, temperature in tenths of a
// degree, flag.
inline std::vector<uint8_t> OrientationDatagram(const std::vector<TrackerOrientation>& records) {
    std::vector<uint8_t> bytes = {'Q', static_cast<uint8_t>(records.size())};
    for (const TrackerOrientation& r : records) {
        uint8_t record[32] = {};
        record[0] = r.id;
        const float q[4] = {r.w, r.x, r.y, r.z};
        std::memcpy(record + 1, q, sizeof(q));  // the test machines are little-endian
        record[29] = 250;                       // 25.0 degrees
        bytes.insert(bytes.end(), record, record + 32);
    }
    return bytes;
}
