// The program run as a process from a folder of its own, as a user starts it.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Repository root, fixed at build time; the run-time files are copied from it, and after a run the
// template there is compared with the copy the program read.
const fs::path kSourceDir = PELMORA_SOURCE_DIR;

// Reads the whole file in binary, so captured output is compared byte for byte, line ends
// included.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter text fully replaces a longer one written earlier in the same
// folder; the malformed-document loop depends on this.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ProgramRun {
    bool exited = false;  // false when a signal ended it (an abort, a crash)
    // Stays -1 when a signal ended the run, so a crash can never pass as a real exit status.
    int status = -1;
    std::string out;
    std::string err;
};

class Program : public testing::Test {
protected:
    // A fresh folder per case, holding the repository's run-time files.
    void SetUp() override {
        // The folder is named after the running case and removed first, so files from an earlier
        // run, log.txt above all, cannot leak into this case's checks.
        dir = fs::absolute(testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "assets");
        fs::copy_file(kSourceDir / "default_human_joints.json", dir / "default_human_joints.json");
        fs::copy_file(kSourceDir / "player_config.json", dir / "player_config.json");
        fs::copy_file(kSourceDir / "assets" / "generic_hmd.obj", dir / "assets" / "generic_hmd.obj");
    }

    // Runs through the shell from the case's folder, so the program finds its files by relative
    // paths such as ./player_config.json; stdin comes from /dev/null so the process cannot wait on
    // input, and both streams go to files that are read back afterwards.
    ProgramRun Start(const std::string& arguments = "") const {
        const std::string command = "cd '" + dir.string() + "' && '" PELMORA_STUDIO_PATH "' " + arguments +
                                    " >stdout.txt 2>stderr.txt </dev/null";
        const int raw = std::system(command.c_str());
        ProgramRun run;
        run.exited = WIFEXITED(raw);
        run.status = run.exited ? WEXITSTATUS(raw) : -1;
        run.out = ReadFile(dir / "stdout.txt");
        run.err = ReadFile(dir / "stderr.txt");
        return run;
    }

    fs::path dir;
};

// The two lines printed before any file is opened; the missing-template case expects exactly these
// and nothing more on stdout.
const char* kBanner = "Initiate Pelmora Studio. .....\nconfig file: ./default_human_joints.json\n";

TEST_F(Program, BuildsTheModelFromTheShippedFiles) {
    // An extra argument is passed, and start-up must still succeed with it.
    const ProgramRun run = Start("--ignored argument");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the opening of stdout is pinned, since more output follows the banner.
    EXPECT_EQ(run.out.substr(0, std::string(kBanner).size()), kBanner);
    EXPECT_EQ(run.err, "");
    // the template on disk is only read
    EXPECT_EQ(ReadFile(dir / "default_human_joints.json"), ReadFile(kSourceDir / "default_human_joints.json"));
}

TEST_F(Program, MissingPlayerConfigFallsBackToDefaults) {
    fs::remove(dir / "player_config.json");
    const ProgramRun run = Start();
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    // Status 0 with this exact stderr: a missing player config is reported and start-up goes on.
    EXPECT_EQ(run.err, "failed to open simple params file path! ./player_config.json\nFailed to load player config!\n");
}

TEST_F(Program, MissingTemplateStopsBeforeAnythingElse) {
    fs::remove(dir / "default_human_joints.json");
    const ProgramRun run = Start();
    ASSERT_TRUE(run.exited);
    // Status 2, only the banner, and no log.txt together show that the run ends before anything
    // else is created.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "failed to open default config path!\n");
    EXPECT_FALSE(fs::exists(dir / "log.txt"));
}

// Malformed documents end start-up in order: a message, status 2, no abort.
TEST_F(Program, MalformedDocumentsStopInAnOrderlyWay) {
    // Each case names the file to break, the text to put in it, and a piece of text stderr must
    // contain.
    const struct {
        const char* file;
        const char* text;
        const char* message;
    } cases[] = {
        {"player_config.json", "{\"ankleHeight\": 0.07,}", "Failed to read player config: "},
        {"player_config.json", "[]", "cannot use operator[] with a string argument with array"},
        {"player_config.json", "{\"ankleHeight\": \"tall\"}", "type must be number, but is string"},
        {"player_config.json", "{\"ankleHeight\": 1e39}", "\"ankleHeight\""},
        {"default_human_joints.json", "{\"joints\": [\"root\"] /* more */}", "Failed to build the human model: "},
        {"default_human_joints.json", "\"root\"", "cannot use operator[] with a string argument with string"},
        {"default_human_joints.json", "{\"rest_pose\": []}", "cannot use operator[] with a string argument with array"},
    };
    // The good texts are saved once, so every case restores both files and breaks only one of
    // them.
    const std::string goodConfig = ReadFile(dir / "player_config.json");
    const std::string goodTemplate = ReadFile(dir / "default_human_joints.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        WriteFile(dir / "player_config.json", goodConfig);
        WriteFile(dir / "default_human_joints.json", goodTemplate);
        WriteFile(dir / c.file, c.text);
        const ProgramRun run = Start();
        // A signal here would mean an abort, such as from an uncaught exception, rather than the
        // orderly end this test requires.
        ASSERT_TRUE(run.exited) << "ended by a signal: " << run.err;
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "log.txt"));
    }
}

}  // namespace
