#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/process_state.h"

// A child process that writes `bytes` bytes to the named pipe at `path`,
// more than a pipe holds, like `seq 1 100000 > path` in a shell. Once
// constructed it is blocked in its open, waiting for a reader. It is killed
// when the thread that made it ends, so make it on the test's own thread.
class PipeWriter {
public:
    PipeWriter(const std::string& path, std::size_t bytes) : bytes(bytes) {
        char block[4096];
        std::memset(block, 'x', sizeof(block));
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Killed with the test, however it ends: nothing else would
            // ever come to end its wait.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
                ::_exit(5);
            ::close(ready[0]);
            const char signal = 1;
            if (::write(ready[1], &signal, 1) != 1)
                ::_exit(2);
            ::close(ready[1]);
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0)
                ::_exit(3);
            for (std::size_t left = bytes; left > 0;) {
                const ssize_t wrote = ::write(fd, block, left < sizeof(block) ? left : sizeof(block));
                if (wrote < 0)
                    ::_exit(4);
                left -= static_cast<std::size_t>(wrote);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char signal = 0;
        started = pid > 0 && ::read(ready[0], &signal, 1) == 1;
        ::close(ready[0]);
        // After its signal the only call the child can sleep in is the open.
        if (started)
            WaitUntilAsleepOrEnded();
    }

    ~PipeWriter() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    bool Started() const { return started; }

    // True while the child still waits in its open. A reader that opened
    // the pipe, however briefly, has woken it: it then writes, and with no
    // reader left dies of SIGPIPE.
    bool StillWaiting() {
        WaitUntilAsleepOrEnded();
        return ProcessState(pid) == 'S';
    }

    // Reads the pipe to its end as the reader the child waits for, then
    // reaps the child. The bytes read, and the child's wait status in
    // `status`.
    std::size_t ReadAllAndReap(const std::string& path, int& status) {
        std::size_t got = 0;
        // Not blocking in the open: a child already gone leaves no writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            char block[65536];
            ssize_t n;
            while ((n = ::read(fd, block, sizeof(block))) > 0)
                got += static_cast<std::size_t>(n);
            ::close(fd);
        }
        status = -1;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
            pid = -1;
        return got;
    }

    // What a reader that refused the pipe must leave behind: the child
    // still waiting in its open, and then, once read, done with all of its
    // bytes and ended with status 0.
    ::testing::AssertionResult KeptWaitingThenFinishes(const std::string& path) {
        const bool waiting = StillWaiting();
        int status = 0;
        const std::size_t got = ReadAllAndReap(path, status);
        if (waiting && got == bytes && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << (waiting ? "the writer still waited" : "the writer no longer waited: a reader had opened the pipe")
                << "; " << got << " of " << bytes << " bytes read; ";
        if (WIFSIGNALED(status))
            failure << "it was killed by signal " << WTERMSIG(status);
        else
            failure << "wait status " << status;
        return failure;
    }

private:
    void WaitUntilAsleepOrEnded() const {
        for (;;) {
            const char state = ProcessState(pid);
            if (state == 'S' || state == 'Z' || state == 'X' || state == 0)
                return;
            const timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }

    const std::size_t bytes;
    pid_t pid = -1;
    bool started = false;
};
