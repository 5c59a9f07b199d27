#pragma once

// An Xvfb of the test's own, for what the shared display of a parallel run
// cannot give: a server without an extension, or a screen where no other
// test's window covers, uncovers or restacks this test's.
//
// It listens only on the abstract socket of its display number, never on a
// file in /tmp/.X11-unix. Xvfb picks a display number whose socket is free,
// but inside a private network namespace (where the fixed-port tests run)
// the abstract sockets of the servers outside are invisible: a server that
// also listened on a file would take the number of the shared server and
// replace its socket file, cutting every later client in the namespace off
// the shared display.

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
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                              "1280x1024x24", "-nolisten", "tcp", "-nolisten", "unix"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The number comes once the server listens; the pipe closes without
        // one if it fails to start.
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
