#include "tools/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "console/console_text.h"

namespace {

const long long kUnreadableLinesNamed = 10;

bool CouldContinueNumber(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace

RecordingLines::RecordingLines(const std::string& path, const LineLimits& limits)
    : path(path),
      longestLine(std::max<std::size_t>(limits.longestLine, 1)),
      bufferSize(longestLine + std::max<std::size_t>(limits.piece, 1)) {
    fd = OpenRegularFile(path, &openFault);
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        fileSize = static_cast<std::uint64_t>(status.st_size);
}

RecordingLines::~RecordingLines() {
    if (fd >= 0)
        ::close(fd);
}

// Moves what is left to the front and fills the room behind it.
// False when nothing more came (end of file or a read error).
bool RecordingLines::Fill() {
    if (endOfFile)
        return false;
    // Made on the first read, where running out of memory ends the read
    // like any other record that finds no room.
    if (!buffer)
        buffer.reset(new char[bufferSize]);
    if (begin > 0) {
        std::memmove(buffer.get(), buffer.get() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    const long got = ReadFromFile(fd, buffer.get() + end, bufferSize - end);
    if (got > 0) {
        end += static_cast<std::size_t>(got);
        return true;
    }
    if (got < 0)
        readError = errno;
    endOfFile = true;
    return false;
}

bool RecordingLines::Next(std::string_view& line) {
    tooLong = false;
    line = std::string_view();
    if (atEnd || fd < 0 || (!buffer && !Fill())) {
        atEnd = true;
        return false;
    }
    // The rest of a line too long to keep is passed over first.
    while (skipRestOfLine) {
        const void* found = std::memchr(buffer.get() + begin, '\n', end - begin);
        if (found) {
            const std::size_t next = static_cast<const char*>(found) - buffer.get() + 1;
            bytesTaken += next - begin;
            begin = next;
            skipRestOfLine = false;
            break;
        }
        bytesTaken += end - begin;
        begin = end = 0;
        if (!Fill()) {
            atEnd = true;
            return false;
        }
    }
    std::size_t searched = begin;
    for (;;) {
        // A line end further on than the longest line would not be used.
        const std::size_t window = std::min(end, begin + longestLine + 1);
        const void* found = std::memchr(buffer.get() + searched, '\n', window - searched);
        if (found) {
            const std::size_t length = static_cast<const char*>(found) - (buffer.get() + begin);
            line = std::string_view(buffer.get() + begin, length);
            begin += length + 1;
            bytesTaken += length + 1;
            lineNumber++;
            return true;
        }
        if (end - begin > longestLine) {
            std::size_t kept = longestLine;
            while (kept > 0 && CouldContinueNumber(buffer[begin + kept - 1]))
                kept--;
            // A line with nothing to keep is still no empty line: it does
            // not end the data.
            tooLong = kept == 0;
            line = std::string_view(buffer.get() + begin, tooLong ? longestLine : kept);
            begin += longestLine;
            bytesTaken += longestLine;
            skipRestOfLine = true;
            lineNumber++;
            return true;
        }
        searched = end - begin;
        if (!Fill()) {
            atEnd = true;
            if (begin == end)
                return false;
            // A last line without its line end.
            line = std::string_view(buffer.get() + begin, end - begin);
            bytesTaken += end - begin;
            begin = end;
            lineNumber++;
            return true;
        }
    }
}

void RecordingLines::ReportUnreadableLine() {
    if (++unreadableLines <= kUnreadableLinesNamed)
        WriteWhole(std::cerr, "Skipping unreadable line ", lineNumber, " of ", path, "\n");
}

void RecordingLines::EndOfReport() {
    const long long unnamed = unreadableLines - kUnreadableLinesNamed;
    if (unnamed > 0)
        WriteWhole(std::cerr, "Skipped ", unnamed, " more unreadable line", unnamed == 1 ? "" : "s", " of ", path, "\n");
    unreadableLines = 0;
}

void RecordingLines::ReportStop(const char* reason) {
    EndOfReport();
    WriteWhole(std::cerr, "Stopping at line ", lineNumber, " of ", path, ": ",
               reason ? reason : std::strerror(readError), "\n");
}
