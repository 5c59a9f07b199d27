#include "tools/text_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <iostream>

#include "console/console_text.h"

bool ReadWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Reading straight into a buffer of the file's size saves a copy on large
    // recordings; a path that is no regular file (a folder, a pipe) has no
    // size to trust and is read in chunks only.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size > 0) {
            contents.resize(static_cast<std::size_t>(size));
            contents.resize(std::fread(&contents[0], 1, contents.size(), file));
        }
    }
    char chunk[4096];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        contents.append(chunk, got);
        if (got < sizeof(chunk))
            break;
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool TextLines::Next(std::string_view& line) {
    if (position >= text.size()) {
        atEnd = true;
        line = std::string_view();
        return false;
    }
    lineNumber++;
    const char* begin = text.data() + position;
    const void* found = std::memchr(begin, '\n', text.size() - position);
    if (!found) {
        line = std::string_view(begin, text.size() - position);
        position = text.size();
        atEnd = true;
        return true;
    }
    const std::size_t length = static_cast<const char*>(found) - begin;
    line = std::string_view(begin, length);
    position += length + 1;
    return true;
}

std::size_t CountLineEnds(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void ReportUnreadableLine(const std::string& path, long long lineNumber) {
    WriteWhole(std::cerr, "Skipping unreadable line ", lineNumber, " of ", path, "\n");
}
