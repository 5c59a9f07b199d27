#pragma once

// An Xvfb of the test's own, for what the shared display of a parallel run
// cannot give: a server without an extension, or a screen where no other
// test's window covers, uncovers or restacks this test's.
//
// It is started the way every X server of ours is (scripts/xvfb.sh): on a
// display number that has neither a socket file nor a lock file, which it
// then locks. It listens only on the abstract socket of that number, never
// on a file in /tmp/.X11-unix, so nothing of it can stand in the way of a
// server outside the test's network namespace.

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
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> arguments = {"sh", PELMORA_SOURCE_DIR "/tests/support/x_server_of_its_own.sh",
                                              "-nolisten", "unix"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "sh", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The number comes once the server is ready; the pipe closes without
        // one if none could start.
        if (pid > 0) {
            char buffer[32] = {};
            std::size_t used = 0;
            while (used + 1 < sizeof buffer) {
                const ssize_t got = read(fds[0], buffer + used, sizeof buffer - 1 - used);
                if (got <= 0)
                    break;
                used += static_cast<std::size_t>(got);
                if (buffer[used - 1] == '\n')
                    break;
            }
            if (used > 0 && buffer[used - 1] == '\n')
                display = ":" + std::string(buffer, used - 1);
        }
        close(fds[0]);
    }
    // Its script stops the server and waits for it before it ends.
    ~PrivateXServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    std::string display;  // ":n"; empty when it did not start

private:
    pid_t pid = -1;
};
