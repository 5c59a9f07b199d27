#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads a whole file into memory. False when it cannot be opened or read
// (a directory, for one).
bool ReadWholeFile(const std::string& path, std::string& contents);

// Walks the lines of a buffer the way line-by-line stream input does: a line
// runs up to "\n" (not included); reading at the end of the buffer, or a
// last line without its "\n", sets AtEnd; a "\n" as the buffer's last
// character leaves AtEnd false until the next read, which gives an empty line.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text(text) {}

    // False (and an empty line) when nothing was left to read.
    bool Next(std::string_view& line);
    bool AtEnd() const { return atEnd; }
    // 1-based number of the line last read.
    long long LineNumber() const { return lineNumber; }

private:
    std::string_view text;
    std::size_t position = 0;
    bool atEnd = false;
    long long lineNumber = 0;
};

// How many lines a buffer holds at most; used to size outputs once.
std::size_t CountLineEnds(std::string_view text);

// The one message for a data line whose values cannot all be read; the
// reader skips that line and goes on with the next.
void ReportUnreadableLine(const std::string& path, long long lineNumber);
