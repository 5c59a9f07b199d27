#pragma once

// An Xvfb of the test's own, for what the shared display of a parallel run
// cannot give: a server without an extension, or a screen where no other
// test's window covers, uncovers or restacks this test's.
//
// It is started the way every X server of ours is (scripts/xvfb.sh): on a
// display number that has neither a socket file nor a lock file, which it
// then locks. It listens only on the abstract socket of that number, never
// on a file in /tmp/.X11-unix, so nothing of it can stand in the way of a
// server outside the test's network namespace. It ends with this object, or
// with the test's process however that ends.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class PrivateXServer {
public:
    // extraArguments: more Xvfb options, e.g. {"-extension", "GLX"}.
    explicit PrivateXServer(const std::vector<std::string>& extraArguments = {}) {
        // The server's number comes back on one pipe. The other is the
        // server's lifeline: only this process holds its write end, so the
        // server goes when this object does, or when the process ends
        // without running destructors. Both are closed on exec from the
        // moment they are made, so that no program another thread starts
        // meanwhile holds them; the script gets its own copies.
        int number[2];
        int lifeline[2];
        if (!MakePipe(number))
            return;
        if (!MakePipe(lifeline)) {
            close(number[0]);
            close(number[1]);
            return;
        }
        std::vector<std::string> arguments = {"sh", PELMORA_SOURCE_DIR "/tests/support/x_server_of_its_own.sh",
                                              "-nolisten", "unix"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, number[1], 3);
        posix_spawn_file_actions_adddup2(&actions, lifeline[0], 4);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "sh", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(number[1]);
        close(lifeline[0]);
        lifelineEnd = lifeline[1];
        // The number comes once the server is ready; the pipe closes without
        // one if none could start.
        if (pid > 0) {
            char buffer[32] = {};
            std::size_t used = 0;
            while (used + 1 < sizeof buffer) {
                const ssize_t got = read(number[0], buffer + used, sizeof buffer - 1 - used);
                if (got <= 0)
                    break;
                used += static_cast<std::size_t>(got);
                if (buffer[used - 1] == '\n')
                    break;
            }
            if (used > 0 && buffer[used - 1] == '\n')
                display = ":" + std::string(buffer, used - 1);
        }
        close(number[0]);
    }
    // Its script stops the server at the end of the lifeline, and waits for
    // it before it ends.
    ~PrivateXServer() {
        close(lifelineEnd);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    std::string display;  // ":n"; empty when it did not start

private:
    // A pipe, closed on exec, whose ends are both above descriptor 4, so
    // that putting them in place as descriptors 3 and 4 of the script never
    // overwrites one with the other.
    static bool MakePipe(int fds[2]) {
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        for (int i = 0; i < 2; i++) {
            if (fds[i] > 4)
                continue;
            const int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 5);
            close(fds[i]);
            fds[i] = moved;
        }
        if (fds[0] >= 0 && fds[1] >= 0)
            return true;
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        return false;
    }

    pid_t pid = -1;
    int lifelineEnd = -1;
};
