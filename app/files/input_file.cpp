#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>

int OpenRegularFile(const std::string& path, InputFileFault* fault) {
    InputFileFault ignored;
    InputFileFault& why = fault ? *fault : ignored;
    why = InputFileFault::None;
    // The path is looked up once, into a descriptor that only names the
    // file: it opens nothing for reading, so a pipe's waiting writer stays
    // waiting and a device's driver is not called. What is decided from it
    // is what gets read, whatever the path names by then.
    const int named = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (named < 0) {
        why = InputFileFault::CannotOpen;
        return -1;
    }
    int fd = -1;
    struct stat status;
    if (::fstat(named, &status) != 0)
        why = InputFileFault::CannotOpen;
    else if (!S_ISREG(status.st_mode))
        why = InputFileFault::NotRegularFile;
    else {
        // The file itself is opened for reading through /proc, never by its
        // path again. Without /proc mounted this open fails and the file is
        // refused as one that cannot be opened: going back to the path would
        // let a pipe take its place in between.
        char self[32];
        std::snprintf(self, sizeof(self), "/proc/self/fd/%d", named);
        fd = ::open(self, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            why = InputFileFault::CannotOpen;
    }
    ::close(named);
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
