// The viewer's real window under an X server: pixels read back on the render
// thread must show each group where a pinhole camera with the viewer's
// intrinsics and eye puts it; toggles clicked with a real pointer, the
// close button and "Terminate" end or change the loop as they should.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "frame_recorder.h"
#include "support/private_x_server.h"
#include "support/viewer_test_helpers.h"
#include "viewer/pango_viewer.h"
#include "x_client.h"  // last: Xlib's macros clash with Eigen's names

namespace {

// The window is the 120-pixel panel plus a 1000 x 640 display, the image
// size the fixed principal point (500, 320) sits in the middle of; the
// display keeps the aspect 1000 / 640 and so fills its bounds exactly.
constexpr int kWidth = 1120;
constexpr int kHeight = 640;
constexpr int kPanelWidth = 120;
constexpr int kRowHeight = 24;

struct Pixel {
    double x;  // column from the left
    double y;  // row from the bottom
};

// Pinhole camera at eye (3, 0, 0.5) looking at the origin with +z up:
// forward f, right s = f x up, up u = s x f. A point at depth d along f and
// offsets (a, b) along (s, u) lands at image pixel (500 + 600 a / d,
// 320 + 600 b / d) of an image the window's size.
Pixel ImagePoint(double px, double py, double pz, double panRight = 0.0, double panUp = 0.0) {
    const double eye[3] = {3.0, 0.0, 0.5};
    const double length = std::sqrt(9.0 + 0.25);
    const double f[3] = {-3.0 / length, 0.0, -0.5 / length};
    const double s[3] = {0.0, 1.0, 0.0};
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const double v[3] = {px - eye[0], py - eye[1], pz - eye[2]};
    const double depth = f[0] * v[0] + f[1] * v[1] + f[2] * v[2];
    const double a = s[0] * v[0] + s[1] * v[1] + s[2] * v[2] + panRight;
    const double b = u[0] * v[0] + u[1] * v[1] + u[2] * v[2] + panUp;
    return Pixel{500.0 + 600.0 * a / depth, 320.0 + 600.0 * b / depth};
}

// The 1120 x 640 image, as the display shows it scaled to its 1000 pixels
// starting at column 120.
Pixel Project(double px, double py, double pz, double panRight = 0.0, double panUp = 0.0) {
    const Pixel image = ImagePoint(px, py, pz, panRight, panUp);
    return Pixel{kPanelWidth + image.x * 1000.0 / kWidth, image.y};
}

Pixel Project(const Eigen::Vector3d& point) {
    return Project(point.x(), point.y(), point.z());
}

std::array<int, 3> Bytes(float r, float g, float b) {
    return {static_cast<int>(std::lround(r * 255.0f)), static_cast<int>(std::lround(g * 255.0f)),
            static_cast<int>(std::lround(b * 255.0f))};
}

// A point of the scene and the colour it is drawn in (or must not be).
struct Mark {
    const char* what;
    Eigen::Vector3d point;
    std::array<int, 3> color;
};

bool Matches(const FrameImage& image, int x, int y, const std::array<int, 3>& color) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return false;
    int rgb[3];
    image.At(x, y, rgb);
    for (int c = 0; c < 3; c++)
        if (std::abs(rgb[c] - color[c]) > 3)
            return false;
    return true;
}

// Some pixel within radius of p has the colour: lines are one or two
// pixels wide and may fall on either side of the exact position.
bool ColorNear(const FrameImage& image, Pixel p, const std::array<int, 3>& color, int radius = 2) {
    const int cx = static_cast<int>(std::floor(p.x));
    const int cy = static_cast<int>(std::floor(p.y));
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++)
            if (Matches(image, cx + dx, cy + dy, color))
                return true;
    return false;
}

std::string Describe(const FrameImage& image, Pixel p) {
    std::ostringstream text;
    const int x = static_cast<int>(std::floor(p.x));
    const int y = static_cast<int>(std::floor(p.y));
    text << "at column " << x << ", row " << y << " from the bottom: ";
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
        int rgb[3];
        image.At(x, y, rgb);
        text << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
    return text.str();
}

Eigen::Matrix4d Pose(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = rotation;
    pose.block<3, 1>(0, 3) = translation;
    return pose;
}

// Cameras looking back along -x at the eye, their rim rectangles facing it.
Eigen::Matrix3d LookingBack() {
    Eigen::Matrix3d rotation;
    rotation.col(0) = Eigen::Vector3d(0, 1, 0);
    rotation.col(1) = Eigen::Vector3d(0, 0, -1);
    rotation.col(2) = Eigen::Vector3d(-1, 0, 0);
    return rotation;
}

// A box from its centre and size, 0.4 x 0.4 about (0, -1.8): bottom at
// z = 0, top at half its size of 1, z = 0.5.
BBox3d MagentaBox() {
    return SizedBox(1, Eigen::Vector3f(0.0f, -1.8f, 0.0f), Eigen::Vector3f(0.4f, 0.4f, 1.0f), Eigen::Vector3f(1, 0, 1));
}

// Reads frames until one shows what is asked, for at most 30 seconds: how
// many frames pass before the window handles an event depends on the load
// of the machine. image holds the last frame read. A frame that does not
// come fails at once.
::testing::AssertionResult NextFrameShowing(FrameRecorder& frames, FrameImage& image,
                                            const std::function<bool(const FrameImage&)>& shows) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0;; i++) {
        image = frames.NextFrame();
        if (image.Empty())
            return ::testing::AssertionFailure() << "frame " << i << " did not come";
        if (shows(image))
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure() << "not within 30 seconds, " << i + 1 << " frames";
    }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay())
            FAIL() << "no X display, though the tests' launcher gives every window test one";
    }
    // Before any viewer of the test, so that it sees the first frame.
    FrameRecorder frames;
};

const std::array<int, 3> kInitialClear = {0, 0, 0};
const std::array<int, 3> kBackground = Bytes(0.2f, 0.2f, 0.2f);
const std::array<int, 3> kGridGrey = Bytes(0.4f, 0.4f, 0.4f);
// A spot of the display that nothing in these scenes covers.
const Pixel kEmpty{1100.0, 20.0};

TEST_F(ViewerWindowTest, EveryGroupShowsWhereThePinholeCameraPutsIt) {
    PangoViewer viewer(kWidth, kHeight);
    viewer.SetGrid(Eigen::Vector3f::Zero(), 0.5f, -1);  // no grid lines at all

    // Two goals: only the newer one is drawn, in the latest colour.
    viewer.AddGoal(Eigen::Vector3f(0.0f, 0.3f, 0.7f), Eigen::Vector3f(1, 0, 0));
    viewer.AddGoal(Eigen::Vector3f(0.0f, -0.4f, 1.0f), Eigen::Vector3f(1, 1, 0));

    // Three points, two segments, in the default purple.
    viewer.AddTrajectoryPoint(Eigen::Vector3f(0.0f, 1.3f, 0.2f));
    viewer.AddTrajectoryPoint(Eigen::Vector3f(0.0f, 1.8f, 0.2f));
    viewer.AddTrajectoryPoint(Eigen::Vector3f(0.0f, 1.8f, 0.8f));

    // A box from its centre and size: bottom at z = 0, top at z = 0.5.
    viewer.SetBox(MagentaBox());
    // A box with three corners of its own: drawn from centre and size.
    BBox3d broken = SizedBox(2, Eigen::Vector3f(0.0f, -1.2f, 0.0f), Eigen::Vector3f(0.2f, 0.2f, 0.6f),
                             Eigen::Vector3f(0, 0.5f, 1));
    broken.corners.assign(3, Eigen::Vector3f(0, 0, 0));
    viewer.SetBox(broken);
    // A box with its own eight corners, a cube of side 0.2 at y = -0.7 to
    // -0.5; its centre and size are nonsense and must not be used.
    BBox3d own = SizedBox(3, Eigen::Vector3f(5, 5, 5), Eigen::Vector3f(9, 9, 9), Eigen::Vector3f(0, 1, 0.5f));
    own.corners = {{-0.1f, -0.7f, 0.0f}, {-0.1f, -0.5f, 0.0f}, {0.1f, -0.5f, 0.0f}, {0.1f, -0.7f, 0.0f},
                   {-0.1f, -0.7f, 0.2f}, {-0.1f, -0.5f, 0.2f}, {0.1f, -0.5f, 0.2f}, {0.1f, -0.7f, 0.2f}};
    viewer.SetBox(own);

    // Two cameras 1 m ahead of the eye, looking back along -x with their
    // rim rectangles facing us; the second has no colour of its own.
    const Eigen::Matrix3d lookingBack = LookingBack();
    viewer.SetCameraPoses({Pose(lookingBack, Eigen::Vector3d(2.0, 0.2, 0.5)),
                           Pose(lookingBack, Eigen::Vector3d(2.0, -0.2, 0.5))},
                          {Eigen::Vector3f(1, 0.5f, 0)});

    // A joint at (0, 0.6, 1.2) and one at (0, 0.9, 0.9); bones between
    // them and to a joint without a pose.
    ViewerSkeleton skeleton;
    skeleton.jointPoses["elbow"] = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0, 0.6, 1.2));
    skeleton.jointPoses["hand"] = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0, 0.9, 0.9));
    skeleton.bones = {{"elbow", "hand"}, {"hand", "ghost"}, {"ghost", "elbow"}};
    viewer.SetSkeleton(skeleton);

    viewer.Start();
    const FrameImage first = frames.Frame(0);
    const FrameImage second = frames.Frame(1);
    ASSERT_FALSE(first.Empty());
    ASSERT_FALSE(second.Empty());
    ASSERT_EQ(first.width, kWidth);
    ASSERT_EQ(first.height, kHeight);

    // The first frame is cleared before the background colour was ever set.
    EXPECT_TRUE(Matches(first, 1100, 20, kInitialClear)) << Describe(first, kEmpty);
    EXPECT_TRUE(Matches(second, 1100, 20, kBackground)) << Describe(second, kEmpty);

    const Mark shown[] = {
        {"axis x", {0.6, 0, 0}, Bytes(1, 0, 0)},
        {"axis y", {0, 0.5, 0}, Bytes(0, 1, 0)},
        {"axis z", {0, 0, 0.5}, Bytes(0, 0, 1)},
        {"newest goal", {0, -0.4, 1.0}, Bytes(1, 1, 0)},
        {"first trajectory segment", {0, 1.55, 0.2}, Bytes(0.5f, 0.2f, 0.6f)},
        {"second trajectory segment", {0, 1.8, 0.5}, Bytes(0.5f, 0.2f, 0.6f)},
        {"computed box, vertical edge", {0.2, -2.0, 0.25}, Bytes(1, 0, 1)},
        {"computed box, top ring at half the size", {0.2, -1.8, 0.5}, Bytes(1, 0, 1)},
        {"box with three corners, from centre and size", {0.1, -1.3, 0.15}, Bytes(0, 0.5f, 1)},
        {"box with its own corners", {0.1, -0.7, 0.1}, Bytes(0, 1, 0.5f)},
        {"camera rim, top edge", {1.988, 0.2, 0.515}, Bytes(1, 0.5f, 0)},
        {"camera rim, side edge", {1.988, 0.22, 0.5}, Bytes(1, 0.5f, 0)},
        {"camera without a colour, in white", {1.988, -0.2, 0.485}, Bytes(1, 1, 1)},
        {"joint", {0, 0.6, 1.2}, Bytes(0, 1, 1)},
        {"bone", {0, 0.75, 1.05}, Bytes(0.8f, 0.8f, 0.8f)},
    };
    for (const FrameImage* image : {&first, &second}) {
        for (const Mark& e : shown) {
            const Pixel p = Project(e.point);
            ASSERT_GT(p.x, kPanelWidth + 5);
            ASSERT_LT(p.x, kWidth - 5);
            ASSERT_GT(p.y, 5);
            ASSERT_LT(p.y, kHeight - 5);
            EXPECT_TRUE(ColorNear(*image, p, e.color)) << e.what << " " << Describe(*image, p);
        }
    }
    const Mark hidden[] = {
        {"older goal", {0, 0.3, 0.7}, Bytes(1, 0, 0)},
        {"computed box above half its size", {0.2, -2.0, 0.8}, Bytes(1, 0, 1)},
        {"box with own corners at its nonsense centre", {0.1, -0.7, 0.3}, Bytes(0, 1, 0.5f)},
    };
    for (const Mark& a : hidden) {
        const Pixel p = Project(a.point);
        EXPECT_FALSE(ColorNear(second, p, a.color, 4)) << a.what << " " << Describe(second, p);
    }
    // No grid: a grid point off every axis shows the background.
    const Pixel gridPoint = Project(1.0, 1.0, 0.0);
    EXPECT_TRUE(ColorNear(second, gridPoint, kBackground, 0)) << Describe(second, gridPoint);

    viewer.Stop();
    EXPECT_TRUE(viewer.RenderLoopEnded());
}

// A window of another shape than the display's aspect: the display still
// spans the whole height and runs from the panel to the right edge, the
// image squeezed into it, not shrunk into a box of the aspect's shape.
TEST_F(ViewerWindowTest, InAWindowOfAnotherShapeTheDisplaySpansTheWholeHeightRightOfThePanel) {
    constexpr int width = 1024;
    constexpr int height = 768;
    PangoViewer viewer(width, height);
    viewer.SetGrid(Eigen::Vector3f::Zero(), 0.5f, -1);
    // A goal near the bottom edge and a joint near the top edge.
    viewer.AddGoal(Eigen::Vector3f(2.3f, 0.2f, 0.05f), Eigen::Vector3f(1, 1, 0));
    ViewerSkeleton skeleton;
    skeleton.jointPoses["head"] = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0, 0.5, 1.95));
    viewer.SetSkeleton(skeleton);
    viewer.Start();
    const FrameImage image = frames.Frame(1);
    ASSERT_FALSE(image.Empty());
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);

    const Mark shown[] = {
        {"goal near the bottom", {2.3, 0.2, 0.05}, Bytes(1, 1, 0)},
        {"joint near the top", {0, 0.5, 1.95}, Bytes(0, 1, 1)},
    };
    for (const Mark& e : shown) {
        const Pixel imagePoint = ImagePoint(e.point.x(), e.point.y(), e.point.z());
        // Columns 120 to 1024 show the image's 1024; rows one for one.
        const Pixel p{kPanelWidth + imagePoint.x * (width - kPanelWidth) / width, imagePoint.y};
        ASSERT_GT(p.x, kPanelWidth + 5);
        ASSERT_LT(p.x, width - 5);
        ASSERT_GT(p.y, 5);
        ASSERT_LT(p.y, height - 5);
        EXPECT_TRUE(ColorNear(image, p, e.color)) << e.what << " " << Describe(image, p);
    }
    viewer.Stop();
}

TEST_F(ViewerWindowTest, ANewBackgroundShowsFromTheFrameAfterTheOneThatReadsIt) {
    PangoViewer viewer(kWidth, kHeight);
    viewer.Start();
    ASSERT_FALSE(frames.Frame(1).Empty());
    viewer.SetBackgroundColor(0.0f, 0.0f, 0.6f, 1.0f);
    // The frame drawn after the call reads the colour; the one after it
    // is cleared with it.
    frames.NextFrame();
    const FrameImage image = frames.NextFrame();
    ASSERT_FALSE(image.Empty());
    EXPECT_TRUE(Matches(image, 1100, 20, Bytes(0, 0, 0.6f))) << Describe(image, kEmpty);
    viewer.Stop();
}

TEST_F(ViewerWindowTest, GridLinesFollowTheHalfCountFromAbsurdToNegativeAlwaysAtZeroHeight) {
    PangoViewer viewer(kWidth, kHeight);
    viewer.SetAxis(Eigen::Vector3f::Zero(), 0.0f);
    // A half count whose 2n + 1 overflows 32 bits, and a centre above the
    // ground: frames keep coming, with lines every 0.5 in the plane z = 0.
    viewer.SetGrid(Eigen::Vector3f(0, 0, 5), 0.5f, 2147483647);
    viewer.Start();
    ASSERT_TRUE(frames.WaitForCount(5, std::chrono::seconds(20))) << "the render thread is stuck in the grid";
    const Pixel onLine = Project(1.0, 1.75, 0.0);
    const Pixel offLine = Project(1.25, 1.75, 0.0);
    FrameImage image = frames.NextFrame();
    ASSERT_FALSE(image.Empty());
    EXPECT_TRUE(ColorNear(image, onLine, kGridGrey, 1)) << Describe(image, onLine);
    EXPECT_FALSE(ColorNear(image, offLine, kGridGrey, 1)) << Describe(image, offLine);

    // Shifted by a quarter along x, the lines of constant x move with it.
    viewer.SetGrid(Eigen::Vector3f(0.25f, 0, 0), 0.5f, 100);
    image = frames.NextFrame();
    EXPECT_TRUE(ColorNear(image, offLine, kGridGrey, 1)) << Describe(image, offLine);
    EXPECT_FALSE(ColorNear(image, onLine, kGridGrey, 1)) << Describe(image, onLine);

    // No cells: a point-sized line at the centre only; negative: nothing.
    for (std::int32_t halfCount : {0, -1, -2147483647 - 1}) {
        viewer.SetGrid(Eigen::Vector3f::Zero(), 0.5f, halfCount);
        image = frames.NextFrame();
        ASSERT_FALSE(image.Empty());
        EXPECT_FALSE(ColorNear(image, onLine, kGridGrey, 1)) << halfCount << " " << Describe(image, onLine);
        EXPECT_TRUE(Matches(image, static_cast<int>(onLine.x), static_cast<int>(onLine.y), kBackground))
            << halfCount << " " << Describe(image, onLine);
    }
    viewer.Stop();
}

// A grid of two cells each way about (0.5, 0.25), 0.5 apart: lines x = -0.5,
// 0, 0.5, 1, 1.5 and y = -0.75, -0.25, 0.25, 0.75, 1.25, each running between
// the two outermost lines of the other kind. By hand from the pinhole
// camera (ImagePoint above): the far edge x = -0.5 at y = 0.5 is at depth
// (3.5 * 3 + 0.5 * 0.5) / sqrt(9.25) = 3.535, right offset 0.5 and up
// offset (3.5 * 0.5 - 0.5 * 3) / sqrt(9.25) = 0.0822, so at image column
// 500 + 600 * 0.5 / 3.535 = 584.9 and row 320 + 600 * 0.0822 / 3.535 = 334.0,
// display column 120 + 584.9 * 1000 / 1120 = 642.2.
TEST_F(ViewerWindowTest, ASmallGridShowsBothOfItsOutermostLinesEachWayAndNothingBeyond) {
    PangoViewer viewer(kWidth, kHeight);
    viewer.SetAxis(Eigen::Vector3f::Zero(), 0.0f);
    viewer.SetGrid(Eigen::Vector3f(0.5f, 0.25f, 0.0f), 0.5f, 2);
    viewer.Start();
    const FrameImage image = frames.Frame(1);
    ASSERT_FALSE(image.Empty());
    const Pixel farEdge = Project(-0.5, 0.5, 0.0);
    EXPECT_NEAR(farEdge.x, 642.2, 0.1);
    EXPECT_NEAR(farEdge.y, 334.0, 0.1);

    // On a line: each point lies on one line only, halfway between two
    // lines of the other kind. Bare: where one more line would run, a cell
    // past each edge, and one cell along a line past its end.
    const Mark points[] = {
        {"line x = -0.5", {-0.5, 0.5, 0}, kGridGrey},
        {"line x = 1.5", {1.5, 0.5, 0}, kGridGrey},
        {"line y = -0.75", {0.25, -0.75, 0}, kGridGrey},
        {"line y = 1.25", {0.25, 1.25, 0}, kGridGrey},
        {"inner line x = 1", {1.0, 0.5, 0}, kGridGrey},
        {"beyond x = -0.5", {-1.0, 0.5, 0}, kBackground},
        {"beyond x = 1.5", {2.0, 0.5, 0}, kBackground},
        {"beyond y = -0.75", {0.25, -1.25, 0}, kBackground},
        {"beyond y = 1.25", {0.25, 1.75, 0}, kBackground},
        {"past the end of x = 0", {0.0, 1.75, 0}, kBackground},
    };
    for (const Mark& m : points) {
        const Pixel p = Project(m.point);
        const bool shown = m.color == kGridGrey
                               ? ColorNear(image, p, kGridGrey, 1)
                               : Matches(image, static_cast<int>(p.x), static_cast<int>(p.y), kBackground);
        EXPECT_TRUE(shown) << m.what << " " << Describe(image, p);
    }
    viewer.Stop();
}

// The panel's rows run down from the top of the window in the order of the
// toggles: Axis, Grid, CamPoses, Trajectory, BBox3d, Goal, Terminate.
int RowCentreFromTop(int row) {
    return row * kRowHeight + kRowHeight / 2;
}

TEST_F(ViewerWindowTest, ClickingTheGridToggleHidesTheGridAndAgainShowsIt) {
    XClient x;
    ASSERT_TRUE(x.Connected());
    PangoViewer viewer(kWidth, kHeight);
    viewer.Start();
    ::Window window = x.WaitForWindow("3D");
    ASSERT_NE(window, 0u);

    // The default grid: lines every 0.5 from -50 to 50; the line x = 1
    // crosses y = 1.25 away from every axis; the middle of a cell is bare.
    const Pixel onLine = Project(1.0, 1.25, 0.0);
    const Pixel inCell = Project(1.25, 1.25, 0.0);
    FrameImage image = frames.NextFrame();
    ASSERT_FALSE(image.Empty());
    ASSERT_TRUE(ColorNear(image, onLine, kGridGrey, 1)) << Describe(image, onLine);
    EXPECT_TRUE(Matches(image, static_cast<int>(inCell.x), static_cast<int>(inCell.y), kBackground))
        << Describe(image, inCell);

    ASSERT_TRUE(x.Click(window, 60, RowCentreFromTop(1)));
    // From the first frame after the click reached the window, no grid.
    const auto gridShown = [&](const FrameImage& f) { return ColorNear(f, onLine, kGridGrey, 1); };
    ASSERT_TRUE(NextFrameShowing(frames, image, [&](const FrameImage& f) { return !gridShown(f); }));
    for (int i = 0; i < 3; i++) {
        image = frames.NextFrame();
        EXPECT_FALSE(ColorNear(image, onLine, kGridGrey, 1)) << "frame " << i << " after the grid went";
    }

    ASSERT_TRUE(x.Click(window, 60, RowCentreFromTop(1)));
    EXPECT_TRUE(NextFrameShowing(frames, image, gridShown));
    viewer.Stop();
}

// Each of the six group toggles hides its own group; the skeleton has no
// toggle and stays.
TEST_F(ViewerWindowTest, EachGroupToggleHidesItsGroupAndTheSkeletonStays) {
    XClient x;
    ASSERT_TRUE(x.Connected());
    PangoViewer viewer(kWidth, kHeight);
    const Eigen::Matrix3d lookingBack = LookingBack();
    viewer.AddCameraPose(Pose(lookingBack, Eigen::Vector3d(2.0, 0.2, 0.5)), Eigen::Vector3f(1, 0.5f, 0));
    viewer.SetTrajectory({Eigen::Vector3f(0, 1.3f, 0.2f), Eigen::Vector3f(0, 1.8f, 0.2f)},
                         Eigen::Vector3f(0.5f, 0.2f, 0.6f));
    viewer.SetBox(MagentaBox());
    viewer.AddGoal(Eigen::Vector3f(0.0f, -0.4f, 1.0f), Eigen::Vector3f(1, 1, 0));
    ViewerSkeleton skeleton;
    skeleton.jointPoses["elbow"] = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0, 0.6, 1.2));
    viewer.SetSkeleton(skeleton);
    viewer.Start();
    ::Window window = x.WaitForWindow("3D");
    ASSERT_NE(window, 0u);

    // In the order of the panel's rows.
    const Mark groups[] = {
        {"axis", {0, 0.5, 0}, Bytes(0, 1, 0)},
        {"grid", {1.0, 1.75, 0}, kGridGrey},
        {"camera", {1.988, 0.2, 0.515}, Bytes(1, 0.5f, 0)},
        {"trajectory", {0, 1.55, 0.2}, Bytes(0.5f, 0.2f, 0.6f)},
        {"box", {0.2, -2.0, 0.25}, Bytes(1, 0, 1)},
        {"goal", {0, -0.4, 1.0}, Bytes(1, 1, 0)},
    };
    const Pixel joint = Project(0, 0.6, 1.2);
    FrameImage image = frames.NextFrame();
    for (const Mark& g : groups) {
        const Pixel p = Project(g.point);
        ASSERT_TRUE(ColorNear(image, p, g.color, 1)) << g.what << " " << Describe(image, p);
    }
    // One row at a time: its group goes, the groups of later rows stay.
    for (int row = 0; row < 6; row++) {
        ASSERT_TRUE(x.Click(window, 60, RowCentreFromTop(row)));
        const Mark& g = groups[row];
        const Pixel p = Project(g.point);
        ASSERT_TRUE(NextFrameShowing(frames, image, [&](const FrameImage& f) { return !ColorNear(f, p, g.color, 1); }))
            << g.what << " stays after its toggle was cleared";
        for (int later = row + 1; later < 6; later++) {
            const Mark& other = groups[later];
            const Pixel q = Project(other.point);
            EXPECT_TRUE(ColorNear(image, q, other.color, 1)) << other.what << " went with the toggle of " << g.what;
        }
    }
    EXPECT_TRUE(ColorNear(image, joint, Bytes(0, 1, 1), 1)) << Describe(image, joint);
    EXPECT_FALSE(viewer.RenderLoopEnded());
    viewer.Stop();
}

// The mouse in the display: a right-button drag pans by 0.01 per pixel,
// shifting every point sideways in the eye's frame without changing depth.
TEST_F(ViewerWindowTest, ARightDragInTheDisplayPansTheScene) {
    XClient x;
    ASSERT_TRUE(x.Connected());
    PangoViewer viewer(kWidth, kHeight);
    viewer.SetGrid(Eigen::Vector3f::Zero(), 0.5f, -1);
    viewer.Start();
    ::Window window = x.WaitForWindow("3D");
    ASSERT_NE(window, 0u);
    const std::array<int, 3> blue = Bytes(0, 0, 1);
    FrameImage image = frames.NextFrame();
    ASSERT_TRUE(ColorNear(image, Project(0, 0, 0.5), blue)) << Describe(image, Project(0, 0, 0.5));

    // 40 pixels right and 30 up: 0.4 right and 0.3 up in the eye's frame.
    ASSERT_TRUE(x.Drag(window, 3, 600, 400, 640, 370));
    const Pixel moved = Project(0, 0, 0.5, 0.4, 0.3);
    EXPECT_TRUE(NextFrameShowing(frames, image, [&](const FrameImage& f) { return ColorNear(f, moved, blue); }))
        << Describe(image, moved);
    EXPECT_FALSE(ColorNear(image, Project(0, 0, 0.5), blue, 1)) << Describe(image, Project(0, 0, 0.5));
    viewer.Stop();
}

TEST_F(ViewerWindowTest, TerminateEndsTheLoopSetsStopAndClosesTheWindow) {
    XClient x;
    ASSERT_TRUE(x.Connected());
    PangoViewer viewer(kWidth, kHeight);
    viewer.Start();
    ::Window window = x.WaitForWindow("3D");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(frames.WaitForCount(2));

    ASSERT_TRUE(x.Click(window, 60, RowCentreFromTop(6)));
    ASSERT_TRUE(WaitUntil([&] { return viewer.RenderLoopEnded(); }));
    EXPECT_TRUE(viewer.StopRequested());
    EXPECT_TRUE(WaitUntil([&] { return x.FindWindow("3D") == 0; })) << "the window stays on screen";
    // Only joins the thread, which has nothing left to do; how long that
    // takes is up to the scheduler of a loaded machine, not to the viewer.
    // A Stop that waited for another frame would never return.
    const int drawn = frames.Count();
    viewer.Stop();
    EXPECT_EQ(frames.Count(), drawn);
    EXPECT_TRUE(viewer.StopRequested());
}

TEST_F(ViewerWindowTest, ClosingTheWindowEndsTheLoopBeforeAnotherFrameWithoutSettingStop) {
    XClient x;
    ASSERT_TRUE(x.Connected());
    PangoViewer viewer(kWidth, kHeight);
    viewer.Start();
    ::Window window = x.WaitForWindow("3D");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(frames.WaitForCount(2));

    x.RequestClose(window);
    ASSERT_TRUE(WaitUntil([&] { return viewer.RenderLoopEnded(); }));
    EXPECT_FALSE(viewer.StopRequested());
    EXPECT_TRUE(WaitUntil([&] { return x.FindWindow("3D") == 0; })) << "the window stays on screen";
    viewer.Stop();
    EXPECT_TRUE(viewer.StopRequested());
}

TEST_F(ViewerWindowTest, DestroyingARunningViewerStopsAndJoinsItsThread) {
    XClient x;
    ASSERT_TRUE(x.Connected());
    {
        PangoViewer viewer(kWidth, kHeight);
        viewer.AddTrajectoryPoint(Eigen::Vector3f(0, 0, 0));
        viewer.Start();
        ASSERT_TRUE(frames.WaitForCount(3));
    }
    // Joined: no frame after the viewer is gone, and the window closed.
    const int count = frames.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.Count(), count);
    EXPECT_EQ(x.FindWindow("3D"), 0u);
}

TEST_F(ViewerWindowTest, StopFromTheRenderThreadEndsTheLoopWithoutJoiningItself) {
    PangoViewer viewer(kWidth, kHeight);
    frames.onFrame = [&](int index) {
        if (index == 2)
            viewer.Stop();
    };
    viewer.Start();
    ASSERT_TRUE(WaitUntil([&] { return viewer.RenderLoopEnded(); }));
    EXPECT_TRUE(viewer.StopRequested());
    EXPECT_EQ(frames.Count(), 3);
    viewer.Stop();
}

// The render thread's message for a viewer of this size, once its thread
// has ended; empty when the thread was still running after 30 seconds.
std::string MessageOfAViewerThatCannotOpen(int width, int height) {
    PangoViewer viewer(width, height);
    testing::internal::CaptureStderr();
    viewer.Start();
    const bool ended = WaitUntil([&] { return viewer.RenderLoopEnded(); });
    const std::string err = testing::internal::GetCapturedStderr();
    viewer.Stop();
    return ended ? err : std::string();
}

std::string CannotOpenMessage(const std::string& why) {
    return "PangoViewer: cannot open the window \"3D\" (" + why + "); the viewer's render thread ends\n";
}

// Sizes X would wrap into other sizes, and sizes beyond the GL driver's
// largest viewport, end the render thread with a message naming them; the
// process goes on and opens windows of sizes up to those limits.
TEST_F(ViewerWindowTest, ASizeTheWindowCannotHaveEndsTheRenderThreadWithAMessageAndTheProcessGoesOn) {
    // The driver's own limit, asked on the render thread of a window that opens.
    int largest[2] = {0, 0};
    frames.onFrame = [&](int) { glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest); };
    {
        PangoViewer viewer(320, 200);
        viewer.Start();
        ASSERT_FALSE(frames.NextFrame().Empty());
        viewer.Stop();
    }
    frames.onFrame = nullptr;
    ASSERT_GT(largest[0], 0);
    ASSERT_GT(largest[1], 0);

    const struct {
        int width;
        int height;
    } outsideX[] = {{0, 480}, {640, 0}, {-5, 480}, {640, -1}, {32768, 480}, {640, 32768}, {70000, 480},
                    {100000, 100000}};
    for (const auto& size : outsideX) {
        const std::string text = std::to_string(size.width) + " x " + std::to_string(size.height);
        EXPECT_EQ(MessageOfAViewerThatCannotOpen(size.width, size.height),
                  CannotOpenMessage("the size " + text + " is outside the 1 to 32767 pixels an X window can have"));
    }
    // One pixel past the driver's limit, on either side, where X still takes it.
    const std::string limit = std::to_string(largest[0]) + " x " + std::to_string(largest[1]);
    if (largest[0] < 32767) {
        EXPECT_EQ(MessageOfAViewerThatCannotOpen(largest[0] + 1, 1),
                  CannotOpenMessage("the size " + std::to_string(largest[0] + 1) +
                                    " x 1 is larger than the GL driver's largest viewport, " + limit));
    }
    if (largest[1] < 32767) {
        EXPECT_EQ(MessageOfAViewerThatCannotOpen(1, largest[1] + 1),
                  CannotOpenMessage("the size 1 x " + std::to_string(largest[1] + 1) +
                                    " is larger than the GL driver's largest viewport, " + limit));
    }

    // The limits themselves, on either side, and the smallest window open.
    const struct {
        int width;
        int height;
    } fits[] = {{1, 1}, {std::min(largest[0], 32767), 1}, {1, std::min(largest[1], 32767)}};
    for (const auto& size : fits) {
        PangoViewer viewer(size.width, size.height);
        viewer.Start();
        const FrameImage image = frames.NextFrame();
        EXPECT_EQ(image.width, size.width);
        EXPECT_EQ(image.height, size.height);
        EXPECT_FALSE(viewer.RenderLoopEnded());
        viewer.Stop();
    }
}

TEST(ViewerWithoutGlx, TheRenderThreadEndsWithAMessageAndStopStillReturns) {
    PrivateXServer server({"-extension", "GLX"});
    if (server.display.empty())
        FAIL() << "cannot start Xvfb";
    setenv("DISPLAY", server.display.c_str(), 1);
    PangoViewer viewer(kWidth, kHeight);
    testing::internal::CaptureStderr();
    viewer.Start();
    const bool ended = WaitUntil([&] { return viewer.RenderLoopEnded(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(err.find("cannot open the window \"3D\" (the X display has no GLX)"), std::string::npos) << err;
    viewer.Stop();
    EXPECT_TRUE(viewer.StopRequested());
}

}  // namespace
