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
// folder of the run (or repetition) that started it.
const char* const kScratchVariable = "PELMORA_TEST_SCRATCH";

// The status of a run that skipped every case it ran (CTest's
// SKIP_RETURN_CODE of our tests).
const int kAllSkippedStatus = 77;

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
// starts in a fresh folder below it. A repeated run (--gtest_repeat) works
// in a folder of its own for each repetition after the first, so that the
// files of a case that failed are still there when a later repetition of
// it passes.
class FreshFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        ranCases = true;
        startFolder = fs::current_path();
        scratch = MakeScratchFolder();
        if (scratch.empty()) {
            std::fprintf(stderr, "cannot make a scratch folder for the test cases\n");
            std::exit(1);
        }
        // Said first, for a case that never ends in order: one that
        // crashes or is stopped at its time limit keeps its folder too.
        std::printf("The cases of this run work in %s/<Suite.Case>\n", scratch.c_str());
        std::fflush(stdout);
    }

    void OnTestIterationStart(const ::testing::UnitTest&, int iteration) override {
        repetition = iteration == 0 ? scratch : scratch / ("repeat-" + std::to_string(iteration + 1));
        keptInRepetition = false;
        fs::create_directories(repetition);
        if (iteration > 0) {
            std::printf("Repetition %d works in %s/<Suite.Case>\n", iteration + 1, repetition.c_str());
            std::fflush(stdout);
        }
        ::setenv(kScratchVariable, repetition.c_str(), 1);
        fs::current_path(repetition);
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        const fs::path folder = CaseFolder(info);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        fs::current_path(repetition);
        std::error_code ignored;
        if (info.result() == nullptr || !info.result()->Failed())
            fs::remove_all(CaseFolder(info), ignored);
        else {
            keptInRepetition = keptAny = true;
            std::printf("Files of %s.%s are kept in %s\n", info.test_suite_name(), info.name(),
                        CaseFolder(info).c_str());
        }
    }

    // A later repetition's folder goes when it keeps no failed case's files.
    void OnTestIterationEnd(const ::testing::UnitTest&, int) override {
        std::error_code ignored;
        fs::current_path(scratch, ignored);
        if (repetition != scratch && !keptInRepetition)
            fs::remove_all(repetition, ignored);
    }

    // Leaves the scratch folder, and removes it unless a failed case's
    // files are kept in it.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::error_code ignored;
        fs::current_path(startFolder, ignored);
        if (!keptAny)
            fs::remove_all(scratch, ignored);
    }

    // Whether the run was to run cases (not --help, not a listing).
    bool RanCases() const { return ranCases; }

private:
    fs::path CaseFolder(const ::testing::TestInfo& info) const {
        return repetition / FolderName(std::string(info.test_suite_name()) + "." + info.name());
    }

    fs::path scratch;
    fs::path repetition;
    fs::path startFolder;
    bool keptInRepetition = false;
    bool keptAny = false;
    bool ranCases = false;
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
    FreshFolderPerTest* folders = new FreshFolderPerTest;
    ::testing::UnitTest::GetInstance()->listeners().Append(folders);
    const int status = RUN_ALL_TESTS();
    // A run whose every case was skipped says so in its status, which CTest
    // tells from a pass and from a failure: GoogleTest's own is 0. So does a
    // run that was to run cases and found none to run, as a filter naming a
    // case the program does not have.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (status == 0 && folders->RanCases() && unit.test_to_run_count() == 0) {
        std::fprintf(stderr, "No test case matches the filter\n");
        return 1;
    }
    if (status == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return kAllSkippedStatus;
    return status;
}
