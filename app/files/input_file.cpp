#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

int OpenRegularFile(const std::string& path, InputFileFault* fault) {
    InputFileFault ignored;
    InputFileFault& why = fault ? *fault : ignored;
    why = InputFileFault::None;
    // Decided before the open: opening a pipe would release a writer
    // waiting for a reader, and closing it again would break that writer's
    // pipe.
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) {
        why = InputFileFault::CannotOpen;
        return -1;
    }
    if (!S_ISREG(named.st_mode)) {
        why = InputFileFault::NotRegularFile;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = InputFileFault::CannotOpen;
        return -1;
    }
    // The path may have been given to something else in between: only the
    // file looked at is read.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        why = InputFileFault::NotRegularFile;
        return -1;
    }
    // Non-blocking only kept the open from waiting; reads of a regular file
    // ignore the flag, but the descriptor should say what it is.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

long ReadFromFile(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

bool ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    bool ok = true;
    try {
        struct stat status;
        if (::fstat(fd, &status) == 0 && status.st_size > 0)
            text.reserve(static_cast<std::size_t>(status.st_size));
        char chunk[65536];
        for (;;) {
            const long got = ReadFromFile(fd, chunk, sizeof(chunk));
            if (got < 0)
                ok = false;
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    } catch (const std::length_error&) {
        ok = false;
    }
    ::close(fd);
    if (!ok)
        std::string().swap(text);
    return ok;
}
