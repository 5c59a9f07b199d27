#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/loopback_udp.h"
#include "tracking/clock.h"
#include "tracking/orientation_message.h"
#include "tracking_server/publisher.h"
#include "tracking_server/subscriber.h"
#include "tracking/tracker_slots.h"
#include "tracking_server/udp_socket.h"

namespace {

constexpr int kBufferSize = 1024;

// Loopback delivery is quick but not instant; a generous bound only keeps a
// broken build from hanging the suite.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool FinishesWithin(std::chrono::seconds limit, const std::function<void()>& work) {
    auto finished = std::async(std::launch::async, work);
    return finished.wait_for(limit) == std::future_status::ready;
}

// What a callback saw of one datagram, copied while the buffer was valid.
struct Seen {
    std::string bytes;
    bool restOfBufferZero = true;
};

class Recorder {
public:
    Subscriber::Callback Callback() {
        return [this](const char* data, int length) {
            Seen seen;
            seen.bytes.assign(data, static_cast<size_t>(length));
            for (int i = length; i < kBufferSize; ++i)
                if (data[i] != 0)
                    seen.restOfBufferZero = false;
            std::lock_guard<std::mutex> lock(mutex);
            datagrams.push_back(seen);
        };
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return datagrams.size();
    }
    std::vector<Seen> Copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return datagrams;
    }

private:
    std::mutex mutex;
    std::vector<Seen> datagrams;
};

TEST(Subscriber, DatagramSentBeforeStartIsHandledAfterIt) {
    Subscriber subscriber(0, kBufferSize);
    Publisher publisher("127.0.0.1", subscriber.GetLocalPort());
    publisher.Send("early", 5);

    Recorder recorder;
    subscriber.SetCallback(recorder.Callback());
    subscriber.Start();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    subscriber.Close();
    EXPECT_EQ(recorder.Copy()[0].bytes, "early");
}

TEST(Subscriber, DropsEmptyAndOversizedDatagramsAndCleansTheBuffer) {
    Subscriber subscriber(0, kBufferSize);
    Recorder recorder;
    subscriber.SetCallback(recorder.Callback());
    subscriber.Start();
    Publisher publisher("127.0.0.1", subscriber.GetLocalPort());

    std::string full(kBufferSize, 'F');
    for (int i = 0; i < kBufferSize; ++i)
        full[i] = static_cast<char>('A' + i % 26);
    const std::string tooLong(kBufferSize + 1, 'L');
    publisher.Send("", 0);
    publisher.Send(tooLong.data(), static_cast<int>(tooLong.size()));
    publisher.Send(full.data(), static_cast<int>(full.size()));
    publisher.Send("end", 3);

    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
    subscriber.Close();
    const std::vector<Seen> seen = recorder.Copy();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].bytes, full);  // exactly the buffer's size: delivered whole
    EXPECT_EQ(seen[1].bytes, "end");
    EXPECT_TRUE(seen[1].restOfBufferZero);  // nothing of the 1024 'A'..'Z' bytes left
}

// Points standard output or standard error at a file, at the descriptor,
// so what the receive thread writes can be read back while it still runs
// (swapping a stream's buffer instead would race with that thread).
class DescriptorToFile {
public:
    DescriptorToFile(int descriptor, std::string file) : target(descriptor), path(std::move(file)) {
        Flush();
        saved = dup(target);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, target);
        close(fd);
    }
    ~DescriptorToFile() { Restore(); }
    std::string Read() {
        Flush();
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void Restore() {
        if (saved < 0)
            return;
        Flush();
        dup2(saved, target);
        close(saved);
        saved = -1;
    }

private:
    static void Flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    int target;
    std::string path;
    int saved = -1;
};

TEST(Subscriber, WithoutCallbackPrintsTheTextUpToItsFirstZero) {
    DescriptorToFile capture(1, "stdout_capture.txt");
    uint16_t port = 0;
    {
        Subscriber subscriber(0, kBufferSize);
        port = subscriber.GetLocalPort();
        subscriber.Start();
        Publisher publisher("127.0.0.1", port);
        const std::string tooLong(kBufferSize + 1, 'L');
        publisher.Send(tooLong.data(), static_cast<int>(tooLong.size()));
        publisher.Send("", 0);
        publisher.Send("ab\0cd", 5);
        publisher.Send("abc", 3);
        ASSERT_TRUE(WaitUntil([&] { return capture.Read().find("received data: abc\n") != std::string::npos; }));
    }
    const std::string text = capture.Read();
    capture.Restore();
    EXPECT_EQ(text, "socket created!\n"
                    "socket bind to port: 0\n"
                    "subscriber running, port: 0\n"
                    "socket created!\n"
                    "socket set address: 127.0.0.1 : " + std::to_string(port) + "\n"
                    "received data: ab\n"
                    "received data: abc\n");
}

// A sender whose datagrams outgrow the buffer is told about on standard
// error, naming the size, but at most once a second on the program's clock.
TEST(Subscriber, OversizedDatagramIsReportedAtMostOncePerSecond) {
    DescriptorToFile errors(2, "stderr_capture.txt");
    SetTestClock(50.0);
    Subscriber subscriber(0, kBufferSize);
    Recorder recorder;
    subscriber.SetCallback(recorder.Callback());
    subscriber.Start();
    Publisher publisher("127.0.0.1", subscriber.GetLocalPort());
    // Datagrams arrive in order on loopback: once the short one after it
    // has been handed on, the long one has been dealt with.
    const auto sendAndSettle = [&](size_t length) {
        const std::string datagram(length, 'B');
        const size_t before = recorder.Count();
        publisher.Send(datagram.data(), static_cast<int>(datagram.size()));
        publisher.Send("mark", 4);
        return WaitUntil([&] { return recorder.Count() > before && recorder.Copy().back().bytes == "mark"; });
    };

    EXPECT_TRUE(sendAndSettle(1025));   // t = 50: reported
    EXPECT_TRUE(sendAndSettle(4000));   // same instant: quiet
    AdvanceTestClock(0.75);
    EXPECT_TRUE(sendAndSettle(2048));   // 0.75 s after the report: quiet
    EXPECT_TRUE(sendAndSettle(1024));   // fits exactly: handed on, nothing said
    AdvanceTestClock(0.25);
    EXPECT_TRUE(sendAndSettle(1500));   // a whole second after it: reported
    AdvanceTestClock(0.5);
    EXPECT_TRUE(sendAndSettle(65507));  // the largest a datagram can be: quiet
    AdvanceTestClock(0.5);
    EXPECT_TRUE(sendAndSettle(65507));  // reported
    subscriber.Close();
    UseSteadyClock();

    const std::string text = errors.Read();
    errors.Restore();
    EXPECT_EQ(text, "dropped udp datagram of 1025 bytes: longer than the 1024-byte receive buffer\n"
                    "dropped udp datagram of 1500 bytes: longer than the 1024-byte receive buffer\n"
                    "dropped udp datagram of 65507 bytes: longer than the 1024-byte receive buffer\n");
    const std::vector<Seen> seen = recorder.Copy();
    ASSERT_EQ(seen.size(), 8u);  // seven marks and the one that fit
    EXPECT_EQ(seen[3].bytes, std::string(1024, 'B'));
}

// The receive thread's report reaches standard error's buffer as one write,
// "\n" included, so no other thread's line can cut into it.
TEST(Subscriber, OversizedDatagramReportIsOneWrite) {
    WriteCallRecorder writes;
    StreamBufferSwap toRecorder(std::cerr, &writes);  // swapped before the receive thread starts
    Subscriber subscriber(0, kBufferSize);
    subscriber.Start();
    LoopbackUdp sender;
    ASSERT_TRUE(sender.IsBound());
    ASSERT_TRUE(sender.SendTo(subscriber.GetLocalPort(), std::vector<uint8_t>(kBufferSize + 1, 'L')));
    EXPECT_TRUE(writes.WaitForLineEnds(1, std::chrono::seconds(30)));
    subscriber.Close();
    EXPECT_EQ(writes.Calls(),
              std::vector<std::string>{"dropped udp datagram of 1025 bytes: longer than the 1024-byte receive buffer\n"});
}

TEST(Subscriber, CloseWithoutTrafficReturnsAndCallsNothing) {
    Subscriber subscriber(0, kBufferSize);
    std::atomic<int> calls{0};
    subscriber.SetCallback([&](const char*, int) { calls++; });
    subscriber.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block in the receive
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { subscriber.Close(); }));
    EXPECT_EQ(calls.load(), 0);
}

TEST(Subscriber, CloseDuringFloodFreezesTheCallbacks) {
    Subscriber subscriber(0, kBufferSize);
    std::atomic<int> calls{0};
    std::atomic<bool> inCallback{false};
    subscriber.SetCallback([&](const char*, int) {
        inCallback = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        calls++;
        inCallback = false;
    });
    subscriber.Start();

    std::atomic<bool> stopFlood{false};
    const uint16_t port = subscriber.GetLocalPort();
    std::thread flood([&] {
        Publisher publisher("127.0.0.1", port);
        const std::string payload(64, 'x');
        // Bounded in count and time, loopback only.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 2000000 && !stopFlood && std::chrono::steady_clock::now() < deadline; ++i)
            publisher.Send(payload.data(), static_cast<int>(payload.size()));
    });

    ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 50; }));
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { subscriber.Close(); }));
    EXPECT_FALSE(inCallback.load());  // a callback under way finished before Close returned
    const int callsAtClose = calls.load();
    // The closed port is free for any other test's socket to take: stop
    // sending to it at once. What the socket held at its close is gone with
    // it, and no callback may come late from it.
    stopFlood = true;
    flood.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), callsAtClose);
}

TEST(Subscriber, CloseIsSafeTwiceAndWithoutStart) {
    {
        Subscriber neverStarted(0, kBufferSize);
        neverStarted.Close();
        neverStarted.Close();
    }
    {
        Subscriber started(0, kBufferSize);
        started.Start();
        started.Stop();
        EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] {
            started.Close();
            started.Close();
        }));
    }
    // Destructors ran after the explicit closes without touching anything twice.
}

TEST(Subscriber, OrientationDatagramReachesItsTracker) {
    TrackerMap trackers;
    for (const auto& [id, role] : TrackerRoleNames)
        trackers[id] = std::make_shared<Tracker>(role);
    Subscriber subscriber(0, kBufferSize);
    subscriber.SetCallback([&trackers](const char* data, int length) {
        HandleDatagram(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length), trackers);
    });
    subscriber.Start();

    // 'Q', one record for slot 8: w = 0.5f (00 00 00 3F), temperature 250,
    // flag 1. Stored at unit length, printed as it came.
    uint8_t message[34] = {'Q', 1, 8, 0x00, 0x00, 0x00, 0x3F};
    message[31] = 250;
    message[33] = 1;
    testing::internal::CaptureStdout();
    Publisher publisher("127.0.0.1", subscriber.GetLocalPort());
    publisher.Send(message, sizeof(message));
    const bool arrived = WaitUntil([&] { return trackers.at(8)->GetOrientationSampleCount() == 1; });
    subscriber.Close();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    OrientationSample sample;
    ASSERT_TRUE(trackers.at(8)->GetLatestOrientation(sample));
    EXPECT_EQ(sample.orientation.w(), 1.0);
    EXPECT_EQ(trackers.at(8)->GetStatus().temperature, 25.0f);
    EXPECT_NE(out.find("valid tracker cnt: 1\ntrackerId: 8, q: 0.5, 0, 0,0\n"), std::string::npos);
}

TEST(Publisher, SendsExactlyTheBytesGivenEvenNone) {
    UdpSocket receiver;
    receiver.Bind(0);
    Publisher publisher("127.0.0.1", receiver.GetLocalPort());
    publisher.Send("", 0);
    publisher.Send("abc", 3);

    char buffer[16] = {};
    EXPECT_EQ(receiver.Receive(buffer, sizeof(buffer), 0), 0);  // the empty datagram
    EXPECT_EQ(receiver.Receive(buffer, sizeof(buffer), 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(buffer[3], 0);
}

TEST(UdpSocket, SendWithoutAddressRefusesEveryTime) {
    UdpSocket socket;
    testing::internal::CaptureStderr();
    socket.Send("x", 1, 0);
    socket.Send("x", 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Shall set address before Send()\nShall set address before Send()\n");
}

TEST(UdpSocket, CloseTwiceAndReceiveAfterClose) {
    UdpSocket socket;
    socket.Bind(0);
    EXPECT_NE(socket.GetLocalPort(), 0);
    socket.Close();
    socket.Close();
    char buffer[4];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), 0), -1);
    EXPECT_EQ(socket.GetLocalPort(), 0);
}

TEST(UdpSocketDeathTest, PortInUseEndsWithExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UdpSocket blocker;
    blocker.Bind(0);
    const uint16_t taken = blocker.GetLocalPort();
    EXPECT_EXIT(Subscriber(taken, kBufferSize), ::testing::ExitedWithCode(1),
                "^bind failed with error code: " + std::to_string(EADDRINUSE) + "\n$");
}

TEST(UdpSocketDeathTest, FailedSendEndsWithExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UdpSocket receiver;
    receiver.Bind(0);
    const uint16_t port = receiver.GetLocalPort();
    // Larger than any UDP datagram can be.
    const std::vector<char> huge(70000, 'h');
    EXPECT_EXIT(
        {
            Publisher publisher("127.0.0.1", port);
            publisher.Send(huge.data(), static_cast<int>(huge.size()));
        },
        ::testing::ExitedWithCode(1), "^sendto\\(\\) failed with error code: " + std::to_string(EMSGSIZE) + "\n$");
    EXPECT_EXIT(
        {
            Publisher publisher("127.0.0.1", port);
            publisher.Send("x", -1);
        },
        ::testing::ExitedWithCode(1), "^sendto\\(\\) failed with error code: " + std::to_string(EINVAL) + "\n$");
}

}  // namespace
