// The main of every test program. Each test case starts in a fresh, empty
// folder of its own below the program's scratch folder, so cases that write
// files (settings, logs, configurations) never see each other's, also when
// CTest runs them side by side.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

// "Suite.Case" of a test, as a folder name (parameterised cases hold '/').
std::string FolderName(std::string testName) {
    for (char& c : testName)
        if (c == '/')
            c = '_';
    return testName;
}

class FreshFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshFolderPerTest(std::filesystem::path programFolder) : base(std::move(programFolder)) {}

    void OnTestStart(const ::testing::TestInfo& info) override {
        const std::filesystem::path folder = base / FolderName(std::string(info.test_suite_name()) + "." + info.name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }

    void OnTestEnd(const ::testing::TestInfo&) override { std::filesystem::current_path(base); }

private:
    std::filesystem::path base;
};

}  // namespace

int main(int argc, char** argv) {
    // A "threadsafe" death test runs its statement in a fresh copy of this
    // program, which GoogleTest starts in the program's folder with a filter
    // naming just that case, and without forwarding events to listeners. The
    // copy must work in its case's folder and keep what the case has written.
    std::string deathTestCase;
    bool deathTestChild = false;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument.rfind("--gtest_internal_run_death_test", 0) == 0)
            deathTestChild = true;
        if (argument.rfind("--gtest_filter=", 0) == 0)
            deathTestCase = argument.substr(std::string("--gtest_filter=").size());
    }
    const std::filesystem::path programFolder = std::filesystem::current_path();
    ::testing::InitGoogleTest(&argc, argv);
    if (deathTestChild) {
        std::filesystem::current_path(programFolder / FolderName(deathTestCase));
    } else {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest(programFolder));
    }
    return RUN_ALL_TESTS();
}
