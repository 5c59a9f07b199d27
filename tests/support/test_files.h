#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

// Every test case runs in a fresh folder of its own, so the files it writes
// take plain names and never meet another case's.

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Paths that name no regular file where a reader expects one: a folder opens
// but cannot be read, and a pipe without a writer holds a plain open for
// ever. A death test's child runs its case again from the start, so both
// take a path that is already there. True when the path is of that kind.
inline bool MakeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directory(path, error);
    return std::filesystem::is_directory(path, error);
}

inline bool MakePipe(const std::string& path) {
    if (mkfifo(path.c_str(), 0644) != 0 && errno != EEXIST)
        return false;
    std::error_code error;
    return std::filesystem::is_fifo(path, error);
}
