/*
 * Drives the scene window's loop in headless mode, with no real window. Each test goes through
 * Init, then SetUserCallback and Show, which runs frames and returns how many ran, then Shutdown.
 * The options are global state, so the fixture resets them around each test and shuts down after
 * it. The tests cover frame counts, ImGui frames inside the callback, mesh lookup from the
 * callback, closing by request or by SIGINT and SIGTERM, and giving back earlier signal handlers.
 * They also cover the failure to open a real window when there is no display.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <signal.h>

#include <Eigen/Core>
#include <imgui.h>

#include "scene_window/scene_window.h"

namespace {

class HeadlessLoopTest : public ::testing::Test {
protected:
    // Options are set before Init, which reads them; each test then changes only what it needs.
    void SetUp() override {
        scene::GetOptions() = scene::Options();
        scene::GetOptions().headless = true;
        scene::GetOptions().up = scene::UpDirection::Z;
        scene::GetOptions().windowWidth = 1024;
        scene::GetOptions().windowHeight = 768;
    }
    void TearDown() override {
        // Runs after every test, including those that never call Init, so no loop state carries
        // over to the next one.
        scene::Shutdown();
        scene::GetOptions() = scene::Options();
    }
};

TEST_F(HeadlessLoopTest, ShowRunsTheCallbackTheSetNumberOfTimesInsideImGuiFrames) {
    scene::GetOptions().headlessFrames = 5;
    scene::GetOptions().ownPanels = false;
    scene::GetOptions().userCallbackWindow = false;
    ASSERT_TRUE(scene::Init());
    EXPECT_TRUE(scene::IsHeadless());

    std::vector<int> imguiFrames;
    float displayWidth = 0.0f;
    scene::SetUserCallback([&] {
        // Frame counts one apart show that each call ran in its own ImGui frame.
        imguiFrames.push_back(ImGui::GetFrameCount());
        displayWidth = ImGui::GetIO().DisplaySize.x;
        // The tracking program pins its panel to the right edge like this.
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(scene::WindowWidth() - 410), 10.0f), 0);
        ImGui::Begin("Trackers");
        ImGui::Button("Set T-Pose");
        ImGui::End();
    });

    EXPECT_EQ(scene::Show(), 5);
    ASSERT_EQ(imguiFrames.size(), 5u);
    for (std::size_t i = 1; i < imguiFrames.size(); i++)
        EXPECT_EQ(imguiFrames[i], imguiFrames[i - 1] + 1);
    EXPECT_EQ(scene::WindowWidth(), 1024);
    EXPECT_EQ(scene::WindowHeight(), 768);
    // ImGui's display size follows the configured width even with no window.
    EXPECT_EQ(displayWidth, 1024.0f);

    // Not closed by running out of frames: the loop can go on.
    EXPECT_FALSE(scene::IsClosing());
    scene::GetOptions().headlessFrames = 100;  // read at Show, not only at Init
    // With headlessFrames now at 100, Show(3) still returns 3: the argument limits this call.
    EXPECT_EQ(scene::Show(3), 3);
}

TEST_F(HeadlessLoopTest, TheCallbackPlacesMeshesLookedUpByName) {
    Eigen::MatrixXf vertices(3, 3);
    vertices << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi faces(1, 3);
    faces << 0, 1, 2;
    // Registered before Init, as the bone meshes may be.
    ASSERT_NE(scene::RegisterSurfaceMesh("root->hips", vertices, faces), nullptr);
    ASSERT_TRUE(scene::Init());
    ASSERT_NE(scene::RegisterSurfaceMesh("Hmd", vertices, faces), nullptr);

    scene::GetOptions().headlessFrames = 3;
    int frame = 0;
    int missing = 0;
    scene::SetUserCallback([&] {
        frame++;
        if (scene::SurfaceMesh* hips = scene::GetSurfaceMesh("root->hips")) {
            glm::mat4 transform(1.0f);
            // Column 3 is the translation, so after the third frame z is 3.
            transform[3] = glm::vec4(0, 0, static_cast<float>(frame), 1);
            hips->SetTransform(transform);
        }
        if (scene::GetSurfaceMesh("Waist") == nullptr)
            missing++;
    });
    EXPECT_EQ(scene::Show(), 3);
    // A name that was never registered looks up as null on each of the 3 frames, and the loop goes
    // on.
    EXPECT_EQ(missing, 3);
    EXPECT_EQ(scene::GetSurfaceMesh("root->hips")->GetTransform()[3], glm::vec4(0, 0, 3, 1));
}

TEST_F(HeadlessLoopTest, RequestCloseEndsTheLoopAfterTheCurrentFrame) {
    scene::GetOptions().headlessFrames = 100;
    ASSERT_TRUE(scene::Init());
    int frames = 0;
    scene::SetUserCallback([&] {
        // The request made during frame 3 lets that frame finish; Show returns 3, and a later Show
        // runs no frame.
        if (++frames == 3)
            scene::RequestClose();
    });
    EXPECT_EQ(scene::Show(), 3);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(scene::IsClosing());
    EXPECT_EQ(scene::Show(), 0);
    EXPECT_EQ(frames, 3);
}

TEST_F(HeadlessLoopTest, InterruptAndTerminateCloseTheLoopLikeTheCloseButton) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        scene::GetOptions().headlessFrames = 100;
        // Init runs again in each pass, after the Shutdown at the end of the previous one.
        ASSERT_TRUE(scene::Init());
        int frames = 0;
        scene::SetUserCallback([&] {
            if (++frames == 2)
                std::raise(signalNumber);
        });
        // The signal marks the loop as closing instead of killing the process, and the frame that
        // raised it still finishes.
        EXPECT_EQ(scene::Show(), 2);  // returned normally: we are still here
        EXPECT_TRUE(scene::IsClosing());
        // Acted on: a later signal counts as a first one again.
        scene::Shutdown();
    }
}

TEST_F(HeadlessLoopTest, ASignalBeforeTheLoopEndsItBeforeTheFirstFrame) {
    scene::GetOptions().headlessFrames = 10;
    ASSERT_TRUE(scene::Init());
    int frames = 0;
    scene::SetUserCallback([&] { frames++; });
    std::raise(SIGINT);  // Ctrl+C while the program is still setting up
    // The signal taken before Show leaves the loop closing, so not one frame runs.
    EXPECT_EQ(scene::Show(), 0);
    EXPECT_EQ(frames, 0);
}

// Does nothing; only its address is compared.
void MarkSignal(int) {}

TEST_F(HeadlessLoopTest, ShutdownGivesBackThePreviousSignalHandlers) {
    struct sigaction mine = {};
    mine.sa_handler = MarkSignal;
    sigemptyset(&mine.sa_mask);
    struct sigaction before = {};
    // The handler in place before is kept in before and put back at the end, so later tests see
    // it.
    ASSERT_EQ(sigaction(SIGTERM, &mine, &before), 0);

    ASSERT_TRUE(scene::Init());
    struct sigaction during = {};
    sigaction(SIGTERM, nullptr, &during);
    // Init installs its own handler in place of this one.
    EXPECT_NE(during.sa_handler, &MarkSignal);
    scene::Shutdown();
    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    // Shutdown restores the handler that was set before Init, not the default one.
    EXPECT_EQ(after.sa_handler, &MarkSignal);

    sigaction(SIGTERM, &before, nullptr);
}

// This runs in a child process. The first SIGTERM only asks a loop to close, and no loop runs to
// act on it. A second signal 1.1 s later ends the process by SIGINT, so exit(0) is never reached.
TEST_F(HeadlessLoopTest, ASecondSignalBeforeTheLoopActsEndsTheProcess) {
    // A program stuck before its window loop must still yield to Ctrl+C.
    EXPECT_EXIT(
        {
            scene::Init();
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            std::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// Unlike the SIGTERM and SIGINT 1.1 s apart above, two identical signals back to back close the
// loop after frame 2.
TEST_F(HeadlessLoopTest, TheSameRequestDeliveredTwiceStillClosesInOrder) {
    // timeout(1) signals the program and then its process group: two
    // SIGTERMs at once must close the loop, not kill the process.
    int frames = 0;
    scene::GetOptions().headlessFrames = 100;
    ASSERT_TRUE(scene::Init());
    scene::SetUserCallback([&] {
        if (++frames == 2) {
            std::raise(SIGTERM);
            std::raise(SIGTERM);
        }
    });
    EXPECT_EQ(scene::Show(), 2);
    EXPECT_EQ(frames, 2);
}

TEST_F(HeadlessLoopTest, LookAtJumpsWithoutAWindowEvenWhenAskedToFly) {
    ASSERT_TRUE(scene::Init());
    // With no window the camera is placed at once, and its up is z from the fixture's options.
    scene::LookAt(glm::vec3(3, 0, 2), glm::vec3(0, 0, 1), true);
    EXPECT_EQ(scene::GetCamera().GetEye(), glm::vec3(3, 0, 2));
    EXPECT_EQ(scene::GetCamera().GetTarget(), glm::vec3(0, 0, 1));
    EXPECT_EQ(scene::GetCamera().GetUp(), glm::vec3(0, 0, 1));
}

TEST_F(HeadlessLoopTest, ShowBeforeInitRunsNothing) {
    int frames = 0;
    scene::SetUserCallback([&] { frames++; });
    testing::internal::CaptureStderr();
    // Show before Init warns on stderr and returns 0 without calling the callback.
    EXPECT_EQ(scene::Show(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("before scene::Init"), std::string::npos);
    EXPECT_EQ(frames, 0);
}

// Without a display the window cannot open: a message and exit status 3
// from the caller, never a crash.
TEST(NoDisplayDeathTest, InitFailsWithAMessageWhenThereIsNoDisplay) {
    struct Case {
        const char* what;
        const char* display;  // nullptr: unset
    };
    // Each case runs in a child: one with DISPLAY unset, one with a display number that no server
    // answers.
    const Case cases[] = {{"unset", nullptr}, {"no server there", ":987"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The child exits with kNoWindowExitCode, which must be 3, only when Init fails, and
        // stderr must mention the display.
        EXPECT_EXIT(
            {
                if (c.display == nullptr)
                    unsetenv("DISPLAY");
                else
                    setenv("DISPLAY", c.display, 1);
                scene::GetOptions().headless = false;
                scene::GetOptions().settingsFile.clear();
                const bool opened = scene::Init();
                std::exit(opened ? 0 : scene::kNoWindowExitCode);
            },
            ::testing::ExitedWithCode(3), "Cannot open the 3D window: .*(display|DISPLAY)");
    }
}

}  // namespace
