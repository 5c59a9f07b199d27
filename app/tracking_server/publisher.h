#pragma once

#include <cstdint>
#include <memory>
#include <string>

class UdpSocket;

// Sends one datagram per call to a fixed destination. Used from one thread.
class Publisher {
public:
    Publisher(const std::string& ip, uint16_t port);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Exactly `length` bytes, no terminating zero added; 0 sends an empty
    // datagram.
    void Send(const void* data, int length);

private:
    std::shared_ptr<UdpSocket> socket;
    std::string ip;
    uint16_t port = 0;
};
