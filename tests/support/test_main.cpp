// The main of every test program. Each test case starts in a fresh, empty
// folder of its own below the program's scratch folder, so cases that write
// files (settings, logs, configurations) never see each other's, also when
// CTest runs them side by side.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

class FreshFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshFolderPerTest(std::filesystem::path programFolder) : base(std::move(programFolder)) {}

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        const std::filesystem::path folder = base / name;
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
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest(std::filesystem::current_path()));
    return RUN_ALL_TESTS();
}
