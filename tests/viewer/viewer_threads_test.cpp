// The viewer under load from other threads, and beside the program's main
// 3D window in the same process. Built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <imgui.h>

#include "frame_recorder.h"
#include "scene_window/scene_window.h"
#include "support/viewer_test_helpers.h"
#include "viewer/pango_viewer.h"

namespace {

constexpr int kWidth = 1120;
constexpr int kHeight = 640;

// One feeder's round of every operation that hands data in.
void FeedOnce(PangoViewer& viewer, int thread, int i) {
    // f steps through 0.00 to 0.49 by 0.01 and starts again every 50 rounds; for example, i = 123
    // gives 23 * 0.01 = 0.23, so every position and colour the feeders write stays small.
    const float f = static_cast<float>(i % 50) * 0.01f;
    const Eigen::Vector3f point(f, static_cast<float>(thread) * 0.1f, 0.5f);
    const Eigen::Vector3f color(0.2f * static_cast<float>(thread), 1.0f - f, f);
    viewer.SetBackgroundColor(0.2f, 0.2f, f, 1.0f);
    viewer.SetAxis(Eigen::Vector3f(0, 0, f), 1.0f + f);
    viewer.SetGrid(Eigen::Vector3f(f, 0, 0), 0.5f, 20 + i % 10);
    viewer.AddCameraPose(Translated(f, 0, 1), color);
    // Every seventh round replaces the poses with two poses but only one colour, so the colour
    // list is shorter than the pose list.
    if (i % 7 == 0)
        viewer.SetCameraPoses({Translated(0, 0, 1), Translated(0, 1, 1)}, {color});
    if (i % 13 == 0)
        viewer.ClearCameraPoses();
    viewer.AddTrajectoryPoint(point);
    if (i % 11 == 0)
        viewer.SetTrajectory({point, point + Eigen::Vector3f(0, 0, 0.1f)}, color);
    if (i % 17 == 0)
        viewer.ClearTrajectory();
    viewer.SetTrajectoryColor(color);
    viewer.AddGoal(point, color);
    if (i % 19 == 0)
        viewer.ClearGoals();
    // Box ids run from thread * 10 to thread * 10 + 9, so each feeder sets and removes only its
    // own ten ids; thread 2, for example, uses 20 to 29.
    BBox3d box = SizedBox(thread * 10 + i % 10, point, Eigen::Vector3f(0.1f, 0.1f, 0.2f), color);
    if (i % 3 == 0)
        box.corners.assign(static_cast<std::size_t>(i % 10), point);  // of any length
    viewer.SetBox(box);
    // Removes the id three rounds ahead within the thread's own range; for example, i = 5 removes
    // thread * 10 + 8.
    if (i % 5 == 0)
        viewer.RemoveBox(thread * 10 + (i + 3) % 10);
    if (i % 23 == 0)
        viewer.ClearBoxes();
    ViewerSkeleton skeleton;
    skeleton.jointPoses["a"] = Translated(0, 0, f);
    skeleton.jointPoses["b"] = Translated(0, f, 1);
    // The second bone names a joint that has no pose.
    skeleton.bones = {{"a", "b"}, {"b", "missing"}};
    viewer.SetSkeleton(skeleton);
}

TEST(ViewerThreads, FeedersHandDataInWhileTheViewerRendersThenStop) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    FrameRecorder frames(0);
    PangoViewer viewer(kWidth, kHeight);
    viewer.Start();
    // Waits for a first frame so that the feeders start against a running render loop.
    ASSERT_TRUE(frames.WaitForCount(1));

    constexpr int kThreads = 4;
    // go is atomic because the feeders read it while this thread clears it; each slot of rounds is
    // written only by its own feeder and read only after the join.
    std::atomic<bool> go{true};
    std::vector<int> rounds(kThreads, 0);
    std::vector<std::thread> feeders;
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value so each feeder keeps its own index; everything else is shared by
        // reference.
        feeders.emplace_back([&, t] {
            while (go.load())
                FeedOnce(viewer, t, rounds[static_cast<std::size_t>(t)]++);
        });
    }
    // Long enough for many frames to copy what the feeders write.
    const int before = frames.Count();
    // The result is kept rather than asserted, so the feeders are still stopped and joined when
    // frames stop coming; leaving on an ASSERT with joinable threads would end the process through
    // std::terminate.
    const bool rendered = frames.WaitForCount(before + 20);
    go.store(false);
    for (std::thread& feeder : feeders)
        feeder.join();
    EXPECT_TRUE(rendered);
    // Runs only after every feeder has joined, so no call reaches the viewer while it stops.
    viewer.Stop();
    EXPECT_TRUE(viewer.RenderLoopEnded());
    for (int t = 0; t < kThreads; t++)
        EXPECT_GT(rounds[static_cast<std::size_t>(t)], 0);
    // Thousands of AddGoal calls must still leave at most kMaxGoals goals.
    EXPECT_LE(viewer.Goals().size(), PangoViewer::kMaxGoals);
}

TEST(ViewerThreads, TheViewerAndTheMainWindowDrawSideBySideThenBothClose) {
    if (!HasDisplay())
        FAIL() << "no X display, though the tests' launcher gives every window test one";
    // The options are process-wide, so they are reset to defaults here and again at the end,
    // leaving later tests unaffected.
    scene::Options& options = scene::GetOptions();
    options = scene::Options();
    options.title = "Main window beside the viewer";
    options.up = scene::UpDirection::Z;
    options.ownPanels = false;
    options.userCallbackWindow = false;
    options.windowWidth = 640;
    options.windowHeight = 480;
    options.maxFramesPerSecond = 0.0;
    options.settingsFile = "";

    FrameRecorder frames(0);
    PangoViewer viewer(kWidth, kHeight);
    viewer.AddGoal(Eigen::Vector3f(0, 0, 1), Eigen::Vector3f(1, 1, 0));
    viewer.Start();

    // The viewer's loop is already running on its own thread when the main window opens.
    ASSERT_TRUE(scene::Init());
    Eigen::MatrixXf vertices(3, 3);
    vertices << 0, 0, 0, 1, 0, 0, 0, 0, 1;
    Eigen::MatrixXi faces(1, 3);
    faces << 0, 1, 2;
    ASSERT_NE(scene::RegisterSurfaceMesh("triangle", vertices, faces), nullptr);
    int sceneFrames = 0;
    scene::SetUserCallback([&] {
        sceneFrames++;
        ImGui::Begin("Beside the viewer");
        ImGui::Text("frame %d", sceneFrames);
        ImGui::End();
    });
    // Both loops run at once: the main window on this thread, the viewer
    // on its own, each with its own X connection and GL context.
    const int viewerBefore = frames.Count();
    EXPECT_EQ(scene::Show(40), 40);
    EXPECT_EQ(sceneFrames, 40);
    scene::Image image;
    EXPECT_TRUE(scene::CaptureFrame(image));
    EXPECT_EQ(image.width, 640);
    // Taken after all 40 main-window frames, so a non-empty image shows the viewer kept drawing
    // alongside.
    const FrameImage viewerImage = frames.NextFrame();
    EXPECT_FALSE(viewerImage.Empty());
    EXPECT_GT(frames.Count(), viewerBefore);

    // The main window shuts down first, while the viewer's thread is still running.
    scene::Shutdown();
    viewer.Stop();
    EXPECT_TRUE(viewer.RenderLoopEnded());
    scene::GetOptions() = scene::Options();
}

}  // namespace
