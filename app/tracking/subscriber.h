#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class UdpSocket;

// Receives datagrams on a bound port on a thread of its own and hands each
// to a callback on that thread. The callback gets the receive buffer in
// place and the datagram's length; the rest of the buffer is zero. A
// datagram longer than the buffer is dropped, with a line on standard error
// at most once a second.
class Subscriber {
public:
    using Callback = std::function<void(const char* data, int length)>;

    Subscriber(uint16_t port, int bufferSize);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Before Start only: the receive thread reads it without a lock.
    void SetCallback(Callback newCallback);
    void Start();
    void Stop();
    // Ends the receive thread without waiting for another datagram. Once it
    // returns the callback never runs again. Not from inside the callback.
    void Close();

    // The port actually bound; differs from the one asked for only when
    // that was 0.
    uint16_t GetLocalPort() const;

private:
    void ReceiveLoop();
    void ReportDroppedDatagram(size_t length);

    std::shared_ptr<UdpSocket> socket;
    uint16_t port = 0;
    int bufferSize = 0;
    std::vector<char> buffer;
    Callback callback;
    std::shared_ptr<std::thread> receiveThread;
    std::atomic<bool> stopRequested{false};
    // Receive thread only: when the last too-long datagram was reported.
    bool droppedReported = false;
    double lastDroppedReport = 0.0;
};
