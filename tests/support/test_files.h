#pragma once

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
