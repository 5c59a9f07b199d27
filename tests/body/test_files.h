#pragma once

#include <fstream>
#include <string>

#include <gtest/gtest.h>

// Tests run in their own scratch directory; files they write stay there.
// CTest runs the cases of one program side by side in that directory, so
// each case names its files after itself.
inline std::string ScratchFile(const std::string& name) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + "." + name;
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
