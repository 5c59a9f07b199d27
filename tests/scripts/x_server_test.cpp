// The X servers our scripts start for test runs (scripts/xvfb.sh), as seen by
// their clients.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include "support/private_x_server.h"
#include "support/process_state.h"

namespace {

// An X server that resets when its last client leaves drops the clients
// that connect while it does: with windows opening and closing one after
// another, one connection in a few dozen fails. Ours never reset.
TEST(XServerOfOurs, ServesEveryClientThatConnectsJustAsTheLastOneLeft) {
    PrivateXServer server;
    if (server.display.empty())
        FAIL() << "cannot start Xvfb";
    int refused = 0;
    for (int i = 0; i < 200; i++) {
        ::Display* display = XOpenDisplay(server.display.c_str());
        if (display == nullptr) {
            refused++;
            continue;
        }
        XCloseDisplay(display);
    }
    EXPECT_EQ(refused, 0);
}

// A test that dies without running its destructors, as in a crash, still
// takes its server with it: nothing is left holding the display's number.
TEST(XServerOfOurs, GoesWithATestThatIsKilled) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(report[0]);
        PrivateXServer server;
        const std::string line = server.display + "\n";
        if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(1);
        pause();  // until killed
        _exit(0);
    }
    close(report[1]);
    std::string line;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(report[0]);
    // The server's process, named in its lock file while it runs.
    int server = 0;
    if (!line.empty())
        std::ifstream("/tmp/.X" + line.substr(1) + "-lock") >> server;
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    if (line.empty())
        FAIL() << "cannot start Xvfb";
    ASSERT_GT(server, 0);
    const auto running = [&] {
        const char state = ProcessState(server);
        return state != 0 && state != 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running()) << "the server (process " << server << ") outlived its test";
}

}  // namespace
