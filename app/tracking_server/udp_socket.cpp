#include "tracking_server/udp_socket.h"

#include "console/console_text.h"
#include "console/end_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <string>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

UdpSocket::UdpSocket() {
    handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle < 0) {
        EndProcess(std::cerr, "open socket failed: " + std::to_string(errno) + "\n", 1);
    }
    std::cout << "socket created!\n";
}

UdpSocket::~UdpSocket() { Close(); }

void UdpSocket::Bind(uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        EndProcess(std::cerr, "bind failed with error code: " + std::to_string(errno) + "\n", 1);
    }
    WriteWholeFlushed(std::cout, "socket bind to port: ", port, "\n");
}

void UdpSocket::SetAddress(const std::string& ip, uint16_t port) {
    destination = sockaddr_in{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = inet_addr(ip.c_str());
    destination.sin_port = htons(port);
    addressSet = true;
    WriteWholeFlushed(std::cout, "socket set address: ", ip, " : ", port, "\n");
}

void UdpSocket::Send(const void* data, int length, int flags) {
    if (!addressSet) {
        std::cerr << "Shall set address before Send()\n";
        return;
    }
    SendTo(destination, data, length, flags);
}

void UdpSocket::SendTo(const sockaddr_in& to, const void* data, int length, int flags) {
    // A negative length would turn into a huge size_t; report it as the
    // invalid argument it is instead of handing it to the system.
    ssize_t sent = -1;
    if (length < 0)
        errno = EINVAL;
    else
        sent = sendto(handle, data, static_cast<size_t>(length), flags, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0) {
        EndProcess(std::cerr, "sendto() failed with error code: " + std::to_string(errno) + "\n", 1);
    }
}

int UdpSocket::Receive(void* buffer, int length, int flags, size_t* droppedLength) {
    if (length < 0)
        return -1;
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // MSG_TRUNC makes Linux report the datagram's real size even when only
    // the first `length` bytes fit.
    const ssize_t received = recvfrom(handle, buffer, static_cast<size_t>(length), flags | MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0)
        return -1;
    if (received > length) {
        if (droppedLength != nullptr)
            *droppedLength = static_cast<size_t>(received);
        errno = EMSGSIZE;
        return -1;
    }
    return static_cast<int>(received);
}

void UdpSocket::Shutdown() {
    if (handle < 0)
        return;
    // On an unconnected UDP socket this reports ENOTCONN, yet it still marks
    // the socket shut and wakes every reader, which is all we need.
    shutdown(handle, SHUT_RDWR);
}

void UdpSocket::Close() {
    if (handle < 0)
        return;
    close(handle);
    handle = -1;
}

uint16_t UdpSocket::GetLocalPort() const {
    sockaddr_in local{};
    socklen_t localLength = sizeof(local);
    if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return 0;
    return ntohs(local.sin_port);
}
