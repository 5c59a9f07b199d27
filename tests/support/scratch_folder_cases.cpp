// Cases that write files, run by test_main_test.sh to see where the shared
// test main puts them: in the run's scratch folder, never in the folder the
// program was started from.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(ScratchFolder, ACaseWritesInAFolderOfItsOwn) {
    WriteTextFile("written.txt", "case");
    EXPECT_EQ(ReadTextFile("written.txt"), "case");
}

// The child of a threadsafe death test is a fresh copy of the program,
// started where the program was started; it works in its case's folder.
TEST(ScratchFolder, ADeathTestsChildWritesInItsCasesFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WriteTextFile("from_child.txt", "child");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadTextFile("from_child.txt"), "child");
}

// A suite's set-up runs before its first case, outside any case's folder.
class ScratchFolderSuite : public testing::Test {
protected:
    static void SetUpTestSuite() { WriteTextFile("suite.txt", "suite"); }
};

TEST_F(ScratchFolderSuite, ItsSetUpWroteInTheRunsFolder) {
    EXPECT_EQ(ReadTextFile("../suite.txt"), "suite");
}

TEST(ScratchFolder, FailsWhenAskedAndLeavesItsFile) {
    if (std::getenv("SCRATCH_FOLDER_CASES_FAIL") == nullptr)
        GTEST_SKIP();
    WriteTextFile("evidence.txt", "kept");
    FAIL() << "failing as asked";
}

// Fails in the first repetition of a repeated run and passes in the next,
// as a flaky case does.
TEST(ScratchFolder, FailsOnceWhenAsked) {
    if (std::getenv("SCRATCH_FOLDER_CASES_FAIL_ONCE") == nullptr)
        GTEST_SKIP();
    static int runs = 0;
    WriteTextFile("evidence.txt", "run " + std::to_string(++runs));
    EXPECT_GT(runs, 1) << "failing the first time, as asked";
}

// Ends the program in the middle of the case, as a crash or a time limit
// does.
TEST(ScratchFolder, CrashesWhenAsked) {
    if (std::getenv("SCRATCH_FOLDER_CASES_CRASH") == nullptr)
        GTEST_SKIP();
    WriteTextFile("evidence.txt", "crashed");
    std::fflush(nullptr);
    std::abort();
}

}  // namespace
