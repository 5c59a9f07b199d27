#include "tracking_server/subscriber.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "console/console_text.h"
#include "tracking/clock.h"
#include "tracking_server/udp_socket.h"

Subscriber::Subscriber(uint16_t localPort, int size) : port(localPort), bufferSize(std::max(size, 0)) {
    socket = std::make_shared<UdpSocket>();
    // From here on the system queues datagrams for the port, so nothing sent
    // between construction and Start is lost.
    socket->Bind(port);
    buffer.assign(static_cast<size_t>(bufferSize), 0);
}

Subscriber::~Subscriber() { Close(); }

void Subscriber::SetCallback(Callback newCallback) { callback = std::move(newCallback); }

void Subscriber::Start() {
    if (receiveThread)
        return;
    receiveThread = std::make_shared<std::thread>(&Subscriber::ReceiveLoop, this);
    WriteWholeFlushed(std::cout, "subscriber running, port: ", port, "\n");
}

void Subscriber::Stop() { stopRequested.exchange(true); }

void Subscriber::Close() {
    stopRequested.exchange(true);
    // Shut down rather than close first: the receive wakes at once, and the
    // descriptor stays ours until the thread is gone.
    socket->Shutdown();
    if (receiveThread && receiveThread->joinable())
        receiveThread->join();
    socket->Close();
}

uint16_t Subscriber::GetLocalPort() const { return socket->GetLocalPort(); }

void Subscriber::ReceiveLoop() {
    do {
        // Zeroed every time so nothing of a longer earlier datagram shows
        // past the end of this one.
        std::fill(buffer.begin(), buffer.end(), 0);
        size_t droppedLength = 0;
        const int received = socket->Receive(buffer.data(), bufferSize, 0, &droppedLength);
        if (droppedLength > 0)
            ReportDroppedDatagram(droppedLength);
        if (received > 0) {
            if (callback)
                callback(buffer.data(), received);
            else
                std::printf("received data: %.*s\n", received, buffer.data());
        }
    } while (!stopRequested.load());
}

void Subscriber::ReportDroppedDatagram(size_t length) {
    // A sender that gets its size wrong keeps getting it wrong: once a
    // second is enough to say so without flooding the console.
    const double now = NowSeconds();
    if (droppedReported && now - lastDroppedReport < 1.0)
        return;
    droppedReported = true;
    lastDroppedReport = now;
    WriteWhole(std::cerr, "dropped udp datagram of ", length, " bytes: longer than the ", bufferSize,
               "-byte receive buffer\n");
}
