#include "console/end_process.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

void Append(const char* text) {
    std::ofstream("releases.txt", std::ios::app) << text;
}

std::string ReadReleases() {
    std::ifstream file("releases.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The message goes out as given, on the stream given, and the status is the
// process's exit code.
TEST(EndProcessDeathTest, WritesTheMessageAndExitsWithTheStatus) {
    EXPECT_EXIT(EndProcess(std::cerr, "failed to open file: x.json\n", -1), ::testing::ExitedWithCode(255),
                "^failed to open file: x\\.json\n$");
    EXPECT_EXIT(EndProcess(std::cerr, "bind failed with error code: 98\n", 1), ::testing::ExitedWithCode(1),
                "^bind failed with error code: 98\n$");
}

// Releases run newest first, once; a removed one does not run at all.
TEST(EndProcessDeathTest, RunsTheRegisteredReleasesNewestFirst) {
    EXPECT_EXIT(
        {
            AddEndProcessRelease([] { Append("first "); });
            const int removed = AddEndProcessRelease([] { Append("removed "); });
            AddEndProcessRelease([] { Append("last "); });
            RemoveEndProcessRelease(removed);
            EndProcess(std::cerr, "", 2);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(ReadReleases(), "last first ");
}

}  // namespace
