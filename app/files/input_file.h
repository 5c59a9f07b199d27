#pragma once

#include <cstddef>
#include <string>

// Why a file could not be opened for reading.
enum class InputFileFault { None, CannotOpen, NotRegularFile };

// Opens `path` read-only and returns its descriptor when it names a regular
// file; otherwise -1, with the reason in `fault`. Anything else is refused
// before it is opened: a folder cannot be read, a device such as /dev/zero
// never ends, a pipe without a writer would hold the open for ever, and
// opening a pipe whose writer waits would set the writer going only to
// break its pipe at the close. The path is looked up once: the file judged
// is the file read, even when the path is given to another file meanwhile.
// The file is opened through /proc: without /proc mounted even a regular
// file is refused, as CannotOpen.
int OpenRegularFile(const std::string& path, InputFileFault* fault = nullptr);

// Reads up to `size` bytes of an open file into `into`, again when a signal
// interrupts the read: the bytes read, 0 at the end of the file, or -1 on an
// error (errno tells which).
long ReadFromFile(int fd, char* into, std::size_t size);

// Reads the whole of a regular file, such as a configuration document. False
// when it cannot be opened, is no regular file, fails while being read or
// does not fit in memory: to the reader of a configuration each of these is
// a file it cannot use, like a missing one.
bool ReadRegularFile(const std::string& path, std::string& text);
