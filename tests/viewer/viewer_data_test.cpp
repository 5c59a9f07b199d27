// Handing data to the viewer and controlling its thread, without a window:
// the render thread is pointed at an X display that does not exist, so it
// ends at once with its message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/viewer_test_helpers.h"
#include "viewer/box_corners.h"
#include "viewer/pango_viewer.h"

namespace {

// A viewer that has been built but never started has no render thread and no stop request. Every
// list and map starts empty, and the look values checked here are the defaults set in its
// constructor.
TEST(ViewerData, FreshViewerHasItsDefaultsAndNoThread) {
    PangoViewer viewer(640, 480);
    EXPECT_EQ(viewer.Width(), 640);
    EXPECT_EQ(viewer.Height(), 480);
    // The background is stored as four floats, and its default alpha is 0.1 rather than 1.
    EXPECT_EQ(viewer.BackgroundColor(), Eigen::Vector4f(0.2f, 0.2f, 0.2f, 0.1f));
    EXPECT_EQ(viewer.AxisOrigin(), Eigen::Vector3f::Zero());
    EXPECT_EQ(viewer.AxisLength(), 1.0f);
    EXPECT_EQ(viewer.GridCenter(), Eigen::Vector3f::Zero());
    EXPECT_EQ(viewer.GridCellSize(), 0.5f);
    EXPECT_EQ(viewer.GridHalfCount(), 100);
    EXPECT_EQ(viewer.TrajectoryColor(), Eigen::Vector3f(0.5f, 0.2f, 0.6f));
    EXPECT_TRUE(viewer.CameraPoses().empty());
    EXPECT_TRUE(viewer.CameraColors().empty());
    EXPECT_TRUE(viewer.Trajectory().empty());
    EXPECT_TRUE(viewer.Goals().empty());
    EXPECT_TRUE(viewer.Boxes().empty());
    EXPECT_TRUE(viewer.Skeleton().jointPoses.empty());
    EXPECT_TRUE(viewer.Skeleton().bones.empty());
    EXPECT_FALSE(viewer.HasRenderThread());
    EXPECT_FALSE(viewer.StopRequested());
}

TEST(ViewerData, LookSettersReplaceTheirValues) {
    PangoViewer viewer(640, 480);
    viewer.SetBackgroundColor(0.1f, 0.3f, 0.5f, 1.0f);
    viewer.SetAxis(Eigen::Vector3f(1, 2, 3), 0.25f);
    // The negative half count of -7 is read back unchanged, so SetGrid stores what it is given
    // without clamping it.
    viewer.SetGrid(Eigen::Vector3f(-1, 4, 5), 2.0f, -7);
    EXPECT_EQ(viewer.BackgroundColor(), Eigen::Vector4f(0.1f, 0.3f, 0.5f, 1.0f));
    EXPECT_EQ(viewer.AxisOrigin(), Eigen::Vector3f(1, 2, 3));
    EXPECT_EQ(viewer.AxisLength(), 0.25f);
    EXPECT_EQ(viewer.GridCenter(), Eigen::Vector3f(-1, 4, 5));
    EXPECT_EQ(viewer.GridCellSize(), 2.0f);
    EXPECT_EQ(viewer.GridHalfCount(), -7);
}

// Goals are capped at one hundred, with the oldest dropped first. The goal colour is simply the
// one passed with the latest AddGoal.
TEST(ViewerData, GoalsKeepTheNewestHundredAndTheLastColour) {
    PangoViewer viewer(640, 480);
    for (int i = 0; i < 101; i++)
        viewer.AddGoal(Eigen::Vector3f(static_cast<float>(i), 0, 0), Eigen::Vector3f(0, 0, static_cast<float>(i)));
    const std::deque<Eigen::Vector3f> goals = viewer.Goals();
    ASSERT_EQ(goals.size(), 100u);
    // Goals with x from 0 to 100 make 101 entries. Only the first, at x = 0, is dropped, which
    // leaves 1 at the front and 100 at the back.
    EXPECT_EQ(goals.front().x(), 1.0f);  // the first point is gone
    EXPECT_EQ(goals.back().x(), 100.0f);
    EXPECT_EQ(viewer.GoalColor(), Eigen::Vector3f(0, 0, 100));

    // ClearGoals empties the points but leaves the goal colour as it was.
    viewer.ClearGoals();
    EXPECT_TRUE(viewer.Goals().empty());
    EXPECT_EQ(viewer.GoalColor(), Eigen::Vector3f(0, 0, 100));
}

TEST(ViewerData, TrajectoryColourChangesOnlyWithSetTrajectoryAndSetTrajectoryColor) {
    PangoViewer viewer(640, 480);
    const Eigen::Vector3f red(1, 0, 0);
    // SetTrajectory sets the colour along with the points. AddTrajectoryPoint and ClearTrajectory
    // leave that colour untouched.
    viewer.SetTrajectory({Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 0, 0)}, red);
    EXPECT_EQ(viewer.TrajectoryColor(), red);
    viewer.AddTrajectoryPoint(Eigen::Vector3f(2, 0, 0));
    EXPECT_EQ(viewer.TrajectoryColor(), red);
    ASSERT_EQ(viewer.Trajectory().size(), 3u);
    EXPECT_EQ(viewer.Trajectory()[2], Eigen::Vector3f(2, 0, 0));

    viewer.ClearTrajectory();
    EXPECT_TRUE(viewer.Trajectory().empty());
    EXPECT_EQ(viewer.TrajectoryColor(), red);

    // SetTrajectoryColor changes only the colour and does not bring back any points.
    viewer.SetTrajectoryColor(Eigen::Vector3f(0, 1, 0));
    EXPECT_EQ(viewer.TrajectoryColor(), Eigen::Vector3f(0, 1, 0));
    EXPECT_TRUE(viewer.Trajectory().empty());
}

TEST(ViewerData, CameraListsAreStoredAsHandedInAndKeptInStepByAddAndClear) {
    PangoViewer viewer(640, 480);
    // Two poses are passed with only one colour. The stored lengths show that the two lists are
    // not checked against each other.
    viewer.SetCameraPoses({Translated(1, 0, 0), Translated(2, 0, 0)}, {Eigen::Vector3f(1, 0, 0)});
    ASSERT_EQ(viewer.CameraPoses().size(), 2u);
    ASSERT_EQ(viewer.CameraColors().size(), 1u);
    EXPECT_EQ(viewer.CameraPoses()[1], Translated(2, 0, 0));

    // AddCameraPose appends one pose and one colour, so the one-entry gap between the two lists
    // stays. ClearCameraPoses then empties both.
    viewer.AddCameraPose(Translated(3, 0, 0), Eigen::Vector3f(0, 0, 1));
    ASSERT_EQ(viewer.CameraPoses().size(), 3u);
    ASSERT_EQ(viewer.CameraColors().size(), 2u);
    EXPECT_EQ(viewer.CameraPoses()[2], Translated(3, 0, 0));
    EXPECT_EQ(viewer.CameraColors()[1], Eigen::Vector3f(0, 0, 1));

    viewer.ClearCameraPoses();
    EXPECT_TRUE(viewer.CameraPoses().empty());
    EXPECT_TRUE(viewer.CameraColors().empty());
}

TEST(ViewerData, SetBoxReplacesAWholeBoxAndRemoveBoxIgnoresUnknownIds) {
    PangoViewer viewer(640, 480);
    // This box is given extra values and eight stale corners. The next SetBox with the same id
    // must replace all of it.
    BBox3d first = SizedBox(7, Eigen::Vector3f(1, 2, 3), Eigen::Vector3f(1, 1, 1), Eigen::Vector3f(1, 0, 0));
    first.extra = Eigen::Vector3f(9, 9, 9);
    first.corners.assign(8, Eigen::Vector3f(5, 5, 5));
    viewer.SetBox(first);

    BBox3d second = SizedBox(7, Eigen::Vector3f(-1, -2, -3), Eigen::Vector3f(2, 3, 4), Eigen::Vector3f(0, 0, 1));
    second.extra = Eigen::Vector3f(0, 1, 0);
    // The second box has no corners, so the stored box ends up with an empty corner list instead
    // of keeping the first box's eight.
    viewer.SetBox(second);

    BBox3d other;
    // A default box with a negative id is stored like any other. Because the map is keyed by id,
    // this box comes first in iteration.
    other.id = -3;
    viewer.SetBox(other);

    std::map<std::int32_t, BBox3d> boxes = viewer.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.begin()->first, -3);  // ascending ids
    const BBox3d& stored = boxes.at(7);
    EXPECT_EQ(stored.id, 7);
    EXPECT_EQ(stored.center, second.center);
    EXPECT_EQ(stored.size, second.size);
    EXPECT_EQ(stored.extra, second.extra);
    EXPECT_EQ(stored.color, second.color);
    EXPECT_TRUE(stored.corners.empty());

    // Removing an id that is not present leaves the map unchanged and does not fail.
    viewer.RemoveBox(12345);
    EXPECT_EQ(viewer.Boxes().size(), 2u);
    viewer.RemoveBox(7);
    boxes = viewer.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.count(-3), 1u);
    viewer.ClearBoxes();
    EXPECT_TRUE(viewer.Boxes().empty());
}

TEST(ViewerData, SetSkeletonReplacesJointsAndBones) {
    PangoViewer viewer(640, 480);
    ViewerSkeleton first;
    first.jointPoses["a"] = Translated(1, 0, 0);
    first.jointPoses["b"] = Translated(2, 0, 0);
    first.bones = {{"a", "b"}};
    viewer.SetSkeleton(first);

    ViewerSkeleton second;
    second.jointPoses["c"] = Translated(0, 0, 3);
    // The bone names a joint that does not exist. SetSkeleton stores it without checking and
    // replaces the first skeleton's joints and bones entirely.
    second.bones = {{"c", "missing"}};  // stored as handed in
    viewer.SetSkeleton(second);

    const ViewerSkeleton stored = viewer.Skeleton();
    ASSERT_EQ(stored.jointPoses.size(), 1u);
    EXPECT_EQ(stored.jointPoses.at("c"), Translated(0, 0, 3));
    ASSERT_EQ(stored.bones.size(), 1u);
    EXPECT_EQ(stored.bones[0].second, "missing");
}

// Corners worked out by hand for a box of footprint 2 x 4 about the origin,
// bottom at z = 0 and top half its height of 6 above, at z = 3.
TEST(ViewerData, BoxCornersGoRoundTheBottomThenTheTopAtHalfTheHeight) {
    // Traced by hand, the half extents are 1 in x and 2 in y. The bottom corners sit at center z,
    // which is 0, and the top corners at center z plus half the height, 0 + 3.
    BBox3d box;
    box.center = Eigen::Vector3f(0, 0, 0);
    box.size = Eigen::Vector3f(2, 4, 6);
    // Each ring of four corners goes (-x,-y), (-x,+y), (+x,+y), (+x,-y), first along the bottom
    // and then along the top.
    const Eigen::Vector3f expected[8] = {{-1, -2, 0}, {-1, 2, 0}, {1, 2, 0}, {1, -2, 0},
                                         {-1, -2, 3}, {-1, 2, 3}, {1, 2, 3}, {1, -2, 3}};
    // The lists start empty, short, exact and too long, and are filled with 7s. This shows
    // ComputeBoxCorners leaves exactly eight freshly computed corners whatever the list held
    // before.
    for (std::size_t startSize : {0u, 3u, 8u, 12u}) {
        std::vector<Eigen::Vector3f> corners(startSize, Eigen::Vector3f(7, 7, 7));
        ComputeBoxCorners(box, corners);
        ASSERT_EQ(corners.size(), 8u) << "from a list of " << startSize;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(corners[i], expected[i]) << "corner " << i << " from a list of " << startSize;
    }

    // Off the origin: the bottom stays at center z itself.
    box.center = Eigen::Vector3f(10, -5, 1);
    box.size = Eigen::Vector3f(1, 1, 1);
    std::vector<Eigen::Vector3f> corners;
    ComputeBoxCorners(box, corners);
    // With center (10,-5,1) and size 1, corner 2 is (+x,+y) at the bottom, giving (10.5,-4.5,1).
    // Corner 4 is (-x,-y) at the top, giving (9.5,-5.5,1.5).
    EXPECT_EQ(corners[2], Eigen::Vector3f(10.5f, -4.5f, 1));
    EXPECT_EQ(corners[4], Eigen::Vector3f(9.5f, -5.5f, 1.5f));
}

// Stop on a viewer that was never started only records the request. Calling it twice still returns
// within 100 ms, and no thread exists afterwards.
TEST(ViewerThread, StopOnANeverStartedViewerReturnsAtOnce) {
    PangoViewer viewer(640, 480);
    const auto start = std::chrono::steady_clock::now();
    viewer.Stop();
    viewer.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(viewer.StopRequested());
    EXPECT_FALSE(viewer.HasRenderThread());
}

// No X server answers on this display number.
class ViewerWithoutDisplay : public ::testing::Test {
protected:
    // The real DISPLAY, if there is one, is remembered here and put back in TearDown, so later
    // tests do not inherit the unreachable display.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr)
            saved = display;
        hadDisplay = display != nullptr;
        setenv("DISPLAY", ":1999", 1);
    }
    void TearDown() override {
        if (hadDisplay)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    // This polls every 2 ms for up to 20 s and also returns on timeout, so each caller checks
    // RenderLoopEnded itself.
    static void WaitForLoopEnd(const PangoViewer& viewer) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!viewer.RenderLoopEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string saved;
    bool hadDisplay = false;
};

TEST_F(ViewerWithoutDisplay, TheRenderThreadEndsWithAMessageAndStopStillReturns) {
    PangoViewer viewer(640, 480);
    viewer.AddTrajectoryPoint(Eigen::Vector3f(1, 2, 3));
    // Capture starts before Start so that the render thread's failure message lands in the
    // captured text.
    testing::internal::CaptureStderr();
    viewer.Start();
    WaitForLoopEnd(viewer);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(viewer.RenderLoopEnded());
    // Saying which display it could not reach, and through which socket.
    EXPECT_NE(err.find("cannot open the window \"3D\" (cannot open the X display \":1999\": abstract socket "
                       "\"@/tmp/.X11-unix/X1999\": "),
              std::string::npos)
        << err;
    // HasRenderThread stays true after the loop has ended, and Stop still returns afterwards.
    EXPECT_TRUE(viewer.HasRenderThread());
    viewer.Stop();
    EXPECT_TRUE(viewer.StopRequested());
    // Data is still taken and kept.
    viewer.AddTrajectoryPoint(Eigen::Vector3f(4, 5, 6));
    EXPECT_EQ(viewer.Trajectory().size(), 2u);
}

TEST_F(ViewerWithoutDisplay, ASecondStartDoesNothingButSaySo) {
    PangoViewer viewer(640, 480);
    testing::internal::CaptureStderr();
    viewer.Start();
    WaitForLoopEnd(viewer);
    // This Start, after the loop ended, and the one after Stop are each refused with "already
    // started". That makes two notices in all.
    viewer.Start();
    viewer.Stop();
    viewer.Start();  // after Stop as well: a viewer starts once
    const std::string err = testing::internal::GetCapturedStderr();
    std::size_t count = 0;
    // Each search starts one past the last match, so every occurrence is counted once.
    for (std::size_t at = err.find("already started"); at != std::string::npos;
         at = err.find("already started", at + 1))
        count++;
    EXPECT_EQ(count, 2u) << err;
    // Equal first and last positions mean the window message appears at most once, so only the
    // first Start ever ran a render loop.
    EXPECT_EQ(err.find("cannot open the window"), err.rfind("cannot open the window")) << "one thread only: " << err;
}

}  // namespace
