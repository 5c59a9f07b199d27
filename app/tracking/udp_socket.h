#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <netinet/in.h>

// Owner of one IPv4 UDP socket. Socket, bind and send failures end the
// process with exit code 1: the program cannot run without its endpoints.
class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void Bind(uint16_t port);
    void SetAddress(const std::string& ip, uint16_t port);
    void Send(const void* data, int length, int flags);
    void SendTo(const sockaddr_in& to, const void* data, int length, int flags);

    // Blocks until a datagram arrives or the socket is shut down. Returns
    // the datagram's size, 0 after a shutdown, or -1 on an error. A datagram
    // longer than `length` counts as an error and is dropped whole, so no
    // caller ever sees a silently cut message; its full size then goes to
    // `droppedLength` when given (it is left alone otherwise).
    int Receive(void* buffer, int length, int flags, size_t* droppedLength = nullptr);

    // Wakes a Receive blocked on another thread without freeing the handle,
    // so that thread can never land on a reused descriptor.
    void Shutdown();
    void Close();

    // The port the system gave this socket (useful after binding port 0).
    uint16_t GetLocalPort() const;

private:
    int handle = -1;
    sockaddr_in destination{};
    bool addressSet = false;
};
