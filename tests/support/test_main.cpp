// The main of every test program. Each run works in a scratch folder of its
// own, made beside the test program (in the build tree) and never in the
// folder it is started from, and each test case starts in a fresh, empty
// folder below it. Cases that write files (settings, logs, configurations)
// never see each other's, nor another run's, also when CTest runs them side
// by side. The folder of a case that passes is removed after it; that of a
// case that fails is kept, with the run's folder around it, and its path
// printed.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Tells a death test's child, a fresh copy of this program, the scratch
// folder of the run that started it.
const char* const kScratchVariable = "PELMORA_TEST_SCRATCH";

// "Suite.Case" of a test, as a folder name (parameterised cases hold '/').
std::string FolderName(std::string testName) {
    for (char& c : testName)
        if (c == '/')
            c = '_';
    return testName;
}

// A new folder named after the program: in "<program>.work" beside it, or,
// where the build tree cannot be written, in the system's temporary folder.
// Empty when neither can be made.
fs::path MakeScratchFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    std::string name = program.filename().string();
    if (name.empty())
        name = "test";
    std::vector<fs::path> places;
    if (!error)
        places.push_back(program.parent_path() / (name + ".work"));
    places.push_back(fs::temp_directory_path(error));
    for (const fs::path& place : places) {
        if (place.empty())
            continue;
        fs::create_directories(place, error);
        std::string pattern = (place / (name + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            return pattern;
    }
    return {};
}

// Makes the run's scratch folder as the cases are about to run (not for
// --help or --gtest_list_tests, which run none) and works there from then
// on, so that test-suite and environment set-ups write there too; each case
// starts in a fresh folder below it.
class FreshFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        startFolder = fs::current_path();
        scratch = MakeScratchFolder();
        if (scratch.empty()) {
            std::fprintf(stderr, "cannot make a scratch folder for the test cases\n");
            std::exit(1);
        }
        ::setenv(kScratchVariable, scratch.c_str(), 1);
        fs::current_path(scratch);
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        const fs::path folder = CaseFolder(info);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        fs::current_path(scratch);
        std::error_code ignored;
        if (info.result() == nullptr || !info.result()->Failed())
            fs::remove_all(CaseFolder(info), ignored);
        else {
            keptAny = true;
            std::printf("Files of %s.%s are kept in %s\n", info.test_suite_name(), info.name(),
                        CaseFolder(info).c_str());
        }
    }

    // Leaves the scratch folder, and removes it unless a failed case's
    // files are kept in it.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::error_code ignored;
        fs::current_path(startFolder, ignored);
        if (!keptAny)
            fs::remove_all(scratch, ignored);
    }

private:
    fs::path CaseFolder(const ::testing::TestInfo& info) const {
        return scratch / FolderName(std::string(info.test_suite_name()) + "." + info.name());
    }

    fs::path scratch;
    fs::path startFolder;
    bool keptAny = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A "threadsafe" death test runs its statement in a fresh copy of this
    // program, which GoogleTest starts in the folder the run was started
    // from, with a filter naming just that case, and without forwarding
    // events to listeners. The copy must work in its case's folder and keep
    // what the case has written.
    std::string deathTestCase;
    bool deathTestChild = false;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument.rfind("--gtest_internal_run_death_test", 0) == 0)
            deathTestChild = true;
        if (argument.rfind("--gtest_filter=", 0) == 0)
            deathTestCase = argument.substr(std::string("--gtest_filter=").size());
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (deathTestChild) {
        const char* scratch = std::getenv(kScratchVariable);
        if (scratch == nullptr) {
            std::fprintf(stderr, "%s is not set: a death test's child does not know its folder\n", kScratchVariable);
            return 1;
        }
        fs::current_path(fs::path(scratch) / FolderName(deathTestCase));
        return RUN_ALL_TESTS();
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest);
    return RUN_ALL_TESTS();
}
