#include "tracking/publisher.h"

#include "tracking/udp_socket.h"

Publisher::Publisher(const std::string& destinationIp, uint16_t destinationPort)
    : ip(destinationIp), port(destinationPort) {
    // Never bound: the system picks a local port at the first send.
    socket = std::make_shared<UdpSocket>();
    socket->SetAddress(ip, port);
}

Publisher::~Publisher() { socket->Close(); }

void Publisher::Send(const void* data, int length) { socket->Send(data, length, 0); }
