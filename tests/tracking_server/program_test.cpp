// The program run as a process from a folder of its own, as a user starts it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/loopback_udp.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = PELMORA_SOURCE_DIR;

struct ProgramRun {
    bool exited = false;  // false when a signal ended it (an abort, a crash)
    int status = -1;
    int signal = 0;  // the signal that ended it, when one did
    std::string out;
    std::string err;
};

// The program started in its folder with standard output and standard error
// going to files there, so a test can read them while it runs.
class RunningProgram {
public:
    // Without `withDisplay` the program gets no DISPLAY at all.
    RunningProgram(const fs::path& folder, const std::string& argument, bool withDisplay = true) : dir(folder) {
        // Under AddressSanitizer the GL driver, unloaded when the window
        // closes, leaves blocks whose stacks can no longer be named and so
        // cannot be suppressed. The server's own leaks are checked by the
        // in-process tests, which run the same code headless. Built before
        // the fork: the child only makes system calls until exec.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        std::vector<char*> environment;
        for (char** variable = environ; *variable != nullptr; variable++)
            if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0 && (withDisplay || std::strncmp(*variable, "DISPLAY=", 8) != 0))
                environment.push_back(*variable);
        environment.push_back(const_cast<char*>(asanOptions.c_str()));
        environment.push_back(nullptr);
        char* const arguments[] = {const_cast<char*>(PELMORA_STUDIO_PATH),
                                   argument.empty() ? nullptr : const_cast<char*>(argument.c_str()), nullptr};

        // A run's output must not be taken for that of the run before it
        // in the same folder: the child truncates its files only later.
        std::error_code ignored;
        fs::remove(dir / "stdout.txt", ignored);
        fs::remove(dir / "stderr.txt", ignored);
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execve(PELMORA_STUDIO_PATH, arguments, environment.data());
            _exit(121);
        }
    }
    ~RunningProgram() {
        if (pid > 0 && !finished) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string Out() const { return ReadTextFile(dir / "stdout.txt"); }
    std::string Err() const { return ReadTextFile(dir / "stderr.txt"); }

    // Start-up has finished once the entry point announces the run.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (Out().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Signal(int signal) { kill(pid, signal); }

    // Ends it the hard way when it has not ended within the timeout.
    ProgramRun Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        ProgramRun run;
        int raw = 0;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        finished = true;
        run.exited = WIFEXITED(raw);
        run.status = run.exited ? WEXITSTATUS(raw) : -1;
        run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        run.out = Out();
        run.err = Err();
        return run;
    }

private:
    fs::path dir;
    pid_t pid = -1;
    bool finished = false;
};

const char* kRunning = "Run tracker server ......\n";

class Program : public testing::Test {
protected:
    // The case's own fresh folder, given the repository's run-time files.
    void SetUp() override {
        dir = fs::current_path();
        fs::create_directories(dir / "assets");
        fs::copy_file(kSourceDir / "default_human_joints.json", dir / "default_human_joints.json");
        fs::copy_file(kSourceDir / "player_config.json", dir / "player_config.json");
        fs::copy_file(kSourceDir / "assets" / "generic_hmd.obj", dir / "assets" / "generic_hmd.obj");
    }

    static bool HasDisplay() { return std::getenv("DISPLAY") != nullptr; }

    // For runs that end by themselves during start-up.
    ProgramRun Start(const std::string& argument = "") const {
        RunningProgram program(dir, argument);
        return program.Wait();
    }

    // For runs that open the window: once it runs, SIGTERM closes it the
    // way the close button does.
    ProgramRun RunAndClose(const std::string& argument = "") const {
        RunningProgram program(dir, argument);
        if (!program.WaitForOutput(kRunning, std::chrono::seconds(20)))
            ADD_FAILURE() << "never started: " << program.Err();
        program.Signal(SIGTERM);
        return program.Wait();
    }

    fs::path dir;
};

const char* kBanner = "Initiate Pelmora Studio. .....\nconfig file: ./default_human_joints.json\n";

TEST_F(Program, BuildsTheModelFromTheShippedFiles) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    const ProgramRun run = RunAndClose("--ignored argument");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, std::string(kBanner).size()), kBanner);
    // The VR runtime's retries are the only thing on standard error.
    EXPECT_EQ(run.err.find("VR init failed: RuntimeNotAvailable\n"), 0u) << run.err;
    // the template on disk is only read
    EXPECT_EQ(ReadTextFile(dir / "default_human_joints.json"), ReadTextFile(kSourceDir / "default_human_joints.json"));
}

// A configuration missing, or a folder in its place (it opens but cannot
// be read): the program goes on as when the file is missing.
void RemoveFile(const fs::path& path) { fs::remove(path); }
void FolderInsteadOfFile(const fs::path& path) {
    fs::remove(path);
    fs::create_directory(path);
}
const struct {
    const char* label;
    void (*unusable)(const fs::path&);
} kUnusableConfigs[] = {{"missing", RemoveFile}, {"a folder", FolderInsteadOfFile}};

TEST_F(Program, MissingPlayerConfigFallsBackToDefaults) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    for (const auto& c : kUnusableConfigs) {
        SCOPED_TRACE(c.label);
        c.unusable(dir / "player_config.json");
        const ProgramRun run = RunAndClose();
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        const std::string expected = "failed to open simple params file path! ./player_config.json\nFailed to load player config!\n";
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
    }
}

TEST_F(Program, MissingTemplateStopsBeforeAnythingElse) {
    for (const auto& c : kUnusableConfigs) {
        SCOPED_TRACE(c.label);
        c.unusable(dir / "default_human_joints.json");
        const ProgramRun run = Start();
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, kBanner);
        EXPECT_EQ(run.err, "failed to open default config path!\n");
        EXPECT_FALSE(fs::exists(dir / "log.txt"));
    }
}

// Malformed documents end start-up in order: a message, status 2, no abort.
TEST_F(Program, MalformedDocumentsStopInAnOrderlyWay) {
    const struct {
        const char* file;
        const char* text;
        const char* message;
    } cases[] = {
        {"player_config.json", "{\"ankleHeight\": 0.07,}", "Failed to read player config: "},
        {"player_config.json", "[]", "./player_config.json: type must be object, but is array"},
        {"player_config.json", "{\"ankleHeight\": \"tall\"}", "type must be number, but is string"},
        {"player_config.json", "{\"ankleHeight\": 1e39}", "\"ankleHeight\""},
        {"default_human_joints.json", "{\"joints\": [\"root\"] /* more */}", "Failed to build the human model: "},
        {"default_human_joints.json", "\"root\"", "./default_human_joints.json: type must be object, but is string"},
        {"default_human_joints.json", "{\"rest_pose\": []}", "./default_human_joints.json: \"rest_pose\": type must be object, but is array"},
    };
    const std::string goodConfig = ReadTextFile(dir / "player_config.json");
    const std::string goodTemplate = ReadTextFile(dir / "default_human_joints.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        WriteTextFile(dir / "player_config.json", goodConfig);
        WriteTextFile(dir / "default_human_joints.json", goodTemplate);
        WriteTextFile(dir / c.file, c.text);
        const ProgramRun run = Start();
        ASSERT_TRUE(run.exited) << "ended by a signal: " << run.err;
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "log.txt"));
    }
}

// The skeleton is read inside the server's construction, before the window
// opens: its configuration faults end the process with -1, the errors it
// raises end start-up in order like the other malformed documents.
TEST_F(Program, SkeletonFaultsStopTheServersConstruction) {
    const struct {
        const char* text;
        int status;
        const char* message;
    } cases[] = {
        {R"({"joints": ["hips"], "hierarchy": []})", 255, "A skeleton must contain a root joint!\n"},
        {R"({"joints": ["root"], "hierarchy": [{"name": "head", "children": []}]})", 255,
         "Unknown joint name in hierarchy: head\n"},
        {R"({"joints": ["root"], "hierarchy": [{"name": "root", "children": [7]}]})", 2,
         "Failed to build the tracker server: ./default_human_joints.json hierarchy entry 0 (\"root\") child 0: type must be string, but is number\n"},
        // a joint that no hierarchy entry names as a child
        {R"({"joints": ["root", "stray"], "hierarchy": [], "rest_pose": {"stray": [0, 0, 1]}})", 2,
         "Failed to build the tracker server: Joint without a parent in hierarchy: stray\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteTextFile(dir / "default_human_joints.json", c.text);
        const ProgramRun run = Start();
        ASSERT_TRUE(run.exited) << "ended by a signal: " << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find(kRunning), std::string::npos);
    }
}

}  // namespace

// ---- End to end: the published trackers, shutdown and the start-up stops --

// Before calibration the skeleton stands in its rest pose. With the default
// measures the rest table puts "hips" at (0, 0, 0.926), "left_knee" at
// (0, 0.07, 0.48), "right_knee" at (0, -0.07, 0.48) and "left_ankle" at
// (0, 0.07, 0.068). Waist: hips + (0.06, 0, 0). Ankles: knee + (left_ankle -
// left_knee) + (0.03, 0, 0) = (0.03, +-0.07, 0.068). OpenVR axes take world
// (x, y, z) to (x, z, -y); the rest rotation (identity in the world) becomes
// a turn of -90 degrees about x: q = (cos 45, -sin 45, 0, 0).
struct PublishedTracker {
    int id;
    const char* role;
    double x, y, z;
};
const PublishedTracker kRestPose[] = {
    {3, "Waist", 0.06, 0.926, 0.0},
    {6, "LeftAnkle", 0.03, 0.068, -0.07},
    {7, "RightAnkle", 0.03, 0.068, 0.07},
};
const char* kRestQuaternionText = "[0.7071067811865476,-0.7071067811865475,0.0,0.0]";

void ExpectRestPoseMessage(const std::string& text) {
    const nlohmann::json message = nlohmann::json::parse(text);  // throws on malformed JSON
    ASSERT_TRUE(message.is_object());
    ASSERT_EQ(message.size(), 1u);
    const nlohmann::json& trackers = message.at("trackers");
    ASSERT_EQ(trackers.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(kRestPose[i].role);
        const nlohmann::json& element = trackers[i];
        EXPECT_EQ(element.size(), 4u);
        EXPECT_EQ(element.at("id").get<int>(), kRestPose[i].id);
        EXPECT_EQ(element.at("role").get<std::string>(), kRestPose[i].role);
        EXPECT_EQ(element.at("q").dump(), kRestQuaternionText);
        const nlohmann::json& pos = element.at("pos");
        // The rest pose is built in single precision.
        EXPECT_NEAR(pos.at(0).get<double>(), kRestPose[i].x, 1e-6);
        EXPECT_NEAR(pos.at(1).get<double>(), kRestPose[i].y, 1e-6);
        EXPECT_NEAR(pos.at(2).get<double>(), kRestPose[i].z, 1e-6);
    }
    // Compact, keys sorted: the text is exactly the library's own dump.
    EXPECT_EQ(text, message.dump());
}

TEST_F(Program, PublishesTheRestPoseEveryFrameAndExitsOnSigterm) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    LoopbackUdp listener(30030);
    ASSERT_TRUE(listener.IsBound()) << "port 30030 is taken";
    RunningProgram program(dir, "");
    ASSERT_TRUE(program.WaitForOutput(kRunning, std::chrono::seconds(20))) << program.Err();

    for (int frame = 0; frame < 5; frame++) {
        const std::optional<std::string> text = listener.Receive(5000);
        ASSERT_TRUE(text) << "no datagram for frame " << frame;
        ExpectRestPoseMessage(*text);
    }

    // Orientations arrive on 30068; before calibration they turn only the
    // boxes, never the published poses.
    LoopbackUdp sender;
    ASSERT_TRUE(sender.SendTo(30068, OrientationDatagram({{3, 0.0f, 0.0f, 0.0f, 1.0f}, {6, 0.5f, 0.5f, 0.5f, 0.5f}})));
    ASSERT_TRUE(program.WaitForOutput("trackerId: 6", std::chrono::seconds(5))) << program.Out();
    listener.Drain();
    for (int frame = 0; frame < 3; frame++) {
        const std::optional<std::string> text = listener.Receive(5000);
        ASSERT_TRUE(text);
        ExpectRestPoseMessage(*text);
    }

    program.Signal(SIGTERM);
    const ProgramRun run = program.Wait();
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string(kRunning)), std::string::npos);
    EXPECT_NE(run.out.find("\nExit!\n"), std::string::npos) << run.out;
    ASSERT_TRUE(fs::exists(dir / "log.txt"));
    EXPECT_EQ(ReadTextFile(dir / "log.txt"), "");
}

TEST_F(Program, MissingHeadsetMeshIsLoggedAndEndsWithMinusOne) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    for (const auto& c : kUnusableConfigs) {
        SCOPED_TRACE(c.label);
        c.unusable(dir / "assets" / "generic_hmd.obj");
        fs::remove(dir / "log.txt");
        const ProgramRun run = Start();
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.status, 255);
        EXPECT_NE(run.err.find("failed to open file: ./assets/generic_hmd.obj\n"), std::string::npos) << run.err;
        EXPECT_EQ(ReadTextFile(dir / "log.txt"), "Failed to load hmd obj\n");
        EXPECT_EQ(run.out.find(kRunning), std::string::npos);
    }
}

TEST_F(Program, TakenInputPortEndsWithOne) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    LoopbackUdp squatter(30068);
    ASSERT_TRUE(squatter.IsBound()) << "port 30068 is taken by someone else";
    const ProgramRun run = Start();
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.find(kRunning), std::string::npos);
}

TEST_F(Program, NoDisplayEndsWithThree) {
    RunningProgram program(dir, "", false);
    const ProgramRun run = program.Wait();
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string last = "Failed to open the 3D window!\n";
    ASSERT_GE(run.err.size(), last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
    EXPECT_EQ(run.out.find(kRunning), std::string::npos);
    // The log file was opened before the window and is left complete.
    ASSERT_TRUE(fs::exists(dir / "log.txt"));
    EXPECT_EQ(ReadTextFile(dir / "log.txt"), "");
}

// ---- Whole lines: every thread's console lines under a datagram flood ----

// Every line the program writes on a run without a VR runtime that gets
// datagrams of every kind and is then interrupted, as literal text with
// placeholders: {int} decimal digits, {num} a number as a stream writes it
// by default (at most six significant digits: 0.5, -1e-07, 12345.7, inf),
// {word} letters, digits and underscores, {joint} a joint of the shipped
// template, {joints} such joints each followed by a blank, {pad} blanks.
const char* const kOutLinePatterns[] = {
    "Initiate Pelmora Studio. .....",
    "config file: ./default_human_joints.json",
    // the skeleton reader's progress and its joint list
    "creating joints ...",
    "setting hierarchy ...",
    "setting rest pose ...",
    "finished parsing skeleton configs!",
    "joint: {joint}",
    "parent: {joint}",
    "parent: ",
    "children: {joints}",
    "position: {pad}{num}",
    "{pad}{num}",
    "",
    "the sorted joints in depth first order: ",
    "{joint}",
    "skeleton created!",
    "socket created!",
    "socket bind to port: 30068",
    "socket set address: 127.0.0.1 : 30030",
    // the headset's offset, right-aligned to the widest entry
    "T_head_hmd:",
    "   0    0   -1 0.15",
    "  -1    0    0    0",
    "   0    1    0 0.12",
    "   0    0    0    1",
    "Done reading obj: {int} vertices, {int} faces",
    "Run tracker server ......",
    "subscriber running, port: 30068",
    "valid tracker cnt: {int}",
    "trackerId: {int}, q: {num}, {num}, {num},{num}",
    "Exit!",
};
const char* const kErrLinePatterns[] = {
    "VR init failed: {word}",
    "No valid cnt in udp message!",
    "unrecognized tracker id: {int}",
    "invalid quaternion for tracker id: {int}",
    "truncated udp message: record {int} of {int} needs {int} bytes, got {int}",
    "dropped udp datagram of {int} bytes: longer than the 1024-byte receive buffer",
};

const std::set<std::string, std::less<>> kJointNames = {
    "root", "hips", "spine", "chest", "upper_chest", "neck", "head",
    "left_collar", "left_shoulder", "left_elbow", "left_carpus", "left_hip", "left_knee", "left_ankle", "left_toe",
    "right_collar", "right_shoulder", "right_elbow", "right_carpus", "right_hip", "right_knee", "right_ankle", "right_toe",
};

// How many characters at the start of `text` the class admits (0 when none).
size_t Span(std::string_view text, bool (*admits)(char)) {
    size_t n = 0;
    while (n < text.size() && admits(text[n]))
        n++;
    return n;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordCharacter(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsBlank(char c) { return c == ' '; }

// The length of the placeholder's text at the start of `text`, or npos.
size_t PlaceholderLength(std::string_view kind, std::string_view text) {
    if (kind == "int") {
        const size_t n = Span(text, IsDigit);
        return n > 0 ? n : std::string_view::npos;
    }
    if (kind == "num") {
        size_t n = text.substr(0, 1) == "-" ? 1 : 0;
        if (text.substr(n, 3) == "inf" || text.substr(n, 3) == "nan")
            return n + 3;
        const size_t digits = Span(text.substr(n), IsDigit);
        if (digits == 0)
            return std::string_view::npos;
        n += digits;
        if (text.substr(n, 1) == ".") {
            const size_t fraction = Span(text.substr(n + 1), IsDigit);
            if (fraction == 0)
                return std::string_view::npos;
            n += 1 + fraction;
        }
        if (text.substr(n, 2) == "e-" || text.substr(n, 2) == "e+") {
            const size_t exponent = Span(text.substr(n + 2), IsDigit);
            if (exponent == 0)
                return std::string_view::npos;
            n += 2 + exponent;
        }
        return n;
    }
    if (kind == "word") {
        const size_t n = Span(text, IsWordCharacter);
        return n > 0 ? n : std::string_view::npos;
    }
    if (kind == "joint") {
        const size_t n = Span(text, IsWordCharacter);
        return kJointNames.count(text.substr(0, n)) > 0 ? n : std::string_view::npos;
    }
    if (kind == "joints") {
        size_t n = 0;
        while (true) {
            const size_t name = Span(text.substr(n), IsWordCharacter);
            if (kJointNames.count(text.substr(n, name)) == 0 || text.substr(n + name, 1) != " ")
                return n;
            n += name + 1;
        }
    }
    if (kind == "pad")
        return Span(text, IsBlank);
    ADD_FAILURE() << "no placeholder {" << kind << "}";
    return std::string_view::npos;
}

bool MatchesPattern(std::string_view line, std::string_view pattern) {
    while (!pattern.empty()) {
        if (pattern[0] == '{') {
            const size_t close = pattern.find('}');
            const size_t length = PlaceholderLength(pattern.substr(1, close - 1), line);
            if (length == std::string_view::npos)
                return false;
            line.remove_prefix(length);
            pattern.remove_prefix(close + 1);
        } else {
            if (line.empty() || line[0] != pattern[0])
                return false;
            line.remove_prefix(1);
            pattern.remove_prefix(1);
        }
    }
    return line.empty();
}

// The lines of `text` that match none of `patterns`, each once; a text that
// does not end in a line end counts its last piece as such a line.
template <size_t N>
std::vector<std::string> StrayLines(const std::string& text, const char* const (&patterns)[N]) {
    std::set<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.insert(text.substr(start) + " (no line end)");
            break;
        }
        lines.insert(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> stray;
    for (const std::string& line : lines)
        if (std::none_of(std::begin(patterns), std::end(patterns),
                         [&](const char* pattern) { return MatchesPattern(line, pattern); }))
            stray.push_back(line);
    return stray;
}

// Datagrams of every kind the receive thread answers: full messages with
// long numbers, an unknown id, bad counts, a zero quaternion, a message cut
// short, one too long for the buffer, one that is no orientation message.
std::vector<std::vector<uint8_t>> FloodDatagrams() {
    std::vector<TrackerOrientation> full;
    for (uint8_t id = 3; id <= 10; id++)
        full.push_back({id, 0.123456789f * id, -0.987654321f, 1e-7f * id, 12345.678f});
    std::vector<uint8_t> badCount = OrientationDatagram({{3, 1, 0, 0, 0}});
    badCount[1] = 9;
    std::vector<uint8_t> cut = OrientationDatagram({{4, 0.5f, 0.5f, 0.5f, 0.5f}, {5, 0.5f, 0.5f, 0.5f, 0.5f}});
    cut.resize(cut.size() - 10);
    std::vector<uint8_t> other = OrientationDatagram({{3, 1, 0, 0, 0}});
    other[0] = 'R';
    // Mostly full messages: the longer the receive thread spends writing
    // a message's lines, the likelier another thread writes meanwhile.
    const std::vector<std::vector<uint8_t>> others = {
        OrientationDatagram({{6, 0.5f, -0.5f, 0.5f, -0.5f}, {12, 0.25f, 0.75f, -0.125f, 0.0625f}}),
        OrientationDatagram({}),
        badCount,
        OrientationDatagram({{7, 0, 0, 0, 0}}),
        cut,
        std::vector<uint8_t>(1100, 'Q'),
        other,
    };
    std::vector<std::vector<uint8_t>> datagrams;
    for (const std::vector<uint8_t>& datagram : others) {
        datagrams.insert(datagrams.end(), 3, OrientationDatagram(full));
        datagrams.push_back(datagram);
    }
    return datagrams;
}

// Lines come from the main thread, the receive thread and the VR thread at
// once; none may cut another. Four senders keep the receive thread
// printing while the interrupt closes the window and "Exit!" is written.
TEST_F(Program, EveryConsoleLineIsWholeUnderAFloodAndInterrupt) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    const std::vector<std::vector<uint8_t>> datagrams = FloodDatagrams();

    for (int runNumber = 0; runNumber < 5; runNumber++) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        // The last run's output must not pass for this run's start.
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        RunningProgram program(dir, "");
        ASSERT_TRUE(program.WaitForOutput(kRunning, std::chrono::seconds(20))) << program.Err();

        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int s = 0; s < 4; s++)
            senders.emplace_back([&, s] {
                LoopbackUdp sender;
                for (size_t i = static_cast<size_t>(s); !stop.load(); i++)
                    sender.SendTo(30068, datagrams[i % datagrams.size()]);
            });
        // Over a second, so that the VR thread's once-a-second retry line
        // falls inside the flood too.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        program.Signal(SIGINT);
        const ProgramRun run = program.Wait();
        stop = true;
        for (std::thread& sender : senders)
            sender.join();

        ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("\nExit!\n"), std::string::npos);
        EXPECT_NE(run.out.find("\ntrackerId: 10, q: "), std::string::npos) << "the flood never got through";
        const std::pair<const char*, std::vector<std::string>> strays[] = {
            {"standard output", StrayLines(run.out, kOutLinePatterns)},
            {"standard error", StrayLines(run.err, kErrLinePatterns)},
        };
        for (const auto& [name, stray] : strays) {
            std::string shown;
            for (size_t i = 0; i < stray.size() && i < 10; i++)
                shown += "  [" + stray[i] + "]\n";
            EXPECT_TRUE(stray.empty()) << stray.size() << " cut or unknown lines on " << name << ", such as:\n" << shown;
        }
    }
}
