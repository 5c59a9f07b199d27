// The debug viewer: every operation that hands data in, timed while the
// render thread draws a full scene and copies the same groups every frame;
// and the CPU cost of one frame's drawing with rasterisation switched off.
// Both need an X display with GLX; without one the operations are timed
// without a render thread (labelled so) and the frame benchmark is skipped.
#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "debug_window/window.h"
#include "support/viewer_test_helpers.h"
#include "viewer/pango_viewer.h"

#ifndef GL_RASTERIZER_DISCARD
#define GL_RASTERIZER_DISCARD 0x8C89
#endif

namespace {

std::vector<Eigen::Vector3f> TrajectoryPoints(int count) {
    std::vector<Eigen::Vector3f> points;
    for (int i = 0; i < count; i++)
        points.emplace_back(0.01f * static_cast<float>(i), 0.5f, 0.2f);
    return points;
}

// A human-sized skeleton: 23 joints in a chain-like tree, 22 bones.
ViewerSkeleton HumanSkeleton() {
    ViewerSkeleton skeleton;
    for (int i = 0; i < 23; i++) {
        const std::string name = "joint_" + std::to_string(i);
        skeleton.jointPoses[name] = Translated(0.0, 0.05 * i, 0.08 * i);
        if (i > 0)
            skeleton.bones.emplace_back("joint_" + std::to_string((i - 1) / 2), name);
    }
    return skeleton;
}

BBox3d Box(int id) {
    return SizedBox(id, Eigen::Vector3f(0.1f * static_cast<float>(id % 10), 0.1f * static_cast<float>(id / 10), 0.0f),
                    Eigen::Vector3f(0.05f, 0.05f, 0.1f), Eigen::Vector3f(1, 0, 1));
}

// The scene of the frame figure: 1000 trajectory points, 100 boxes, a
// 23-joint skeleton, ten cameras, a goal, the default axis and grid.
void FillScene(PangoViewer& viewer) {
    viewer.SetTrajectory(TrajectoryPoints(1000), Eigen::Vector3f(0.5f, 0.2f, 0.6f));
    for (int id = 0; id < 100; id++)
        viewer.SetBox(Box(id));
    viewer.SetSkeleton(HumanSkeleton());
    for (int i = 0; i < 10; i++)
        viewer.AddCameraPose(Translated(1.0, 0.1 * i, 0.5), Eigen::Vector3f(1, 0.5f, 0));
    viewer.AddGoal(Eigen::Vector3f(0, 0, 1), Eigen::Vector3f(1, 1, 0));
}

// The viewer whose operations are timed, made by the first benchmark that
// asks; its render thread (when there is a display) draws the full scene
// all along, until main stops it after the last benchmark.
std::unique_ptr<PangoViewer> renderingViewer;

PangoViewer& RenderingViewer() {
    if (renderingViewer == nullptr) {
        renderingViewer = std::make_unique<PangoViewer>(1120, 640);
        FillScene(*renderingViewer);
        if (HasDisplay())
            renderingViewer->Start();
    }
    return *renderingViewer;
}

void Label(benchmark::State& state) {
    state.SetLabel(HasDisplay() ? "render thread drawing" : "no display, no render thread");
}

void BM_SetBackgroundColor(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    for (auto _ : state)
        viewer.SetBackgroundColor(0.2f, 0.2f, 0.2f, 0.1f);
    Label(state);
}
BENCHMARK(BM_SetBackgroundColor);

void BM_SetAxis(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const Eigen::Vector3f origin(0, 0, 0);
    for (auto _ : state)
        viewer.SetAxis(origin, 1.0f);
    Label(state);
}
BENCHMARK(BM_SetAxis);

void BM_SetGrid(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const Eigen::Vector3f center(0, 0, 0);
    for (auto _ : state)
        viewer.SetGrid(center, 0.5f, 100);
    Label(state);
}
BENCHMARK(BM_SetGrid);

void BM_SetCameraPoses_10(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    std::vector<Eigen::Matrix4d> poses;
    std::vector<Eigen::Vector3f> colors;
    for (int i = 0; i < 10; i++) {
        poses.push_back(Translated(1.0, 0.1 * i, 0.5));
        colors.emplace_back(1, 0.5f, 0);
    }
    for (auto _ : state)
        viewer.SetCameraPoses(poses, colors);
    Label(state);
}
BENCHMARK(BM_SetCameraPoses_10);

// Adds, with a clear after every tenth so that the lists stay the scene's size.
void BM_AddCameraPose(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const Eigen::Matrix4d pose = Translated(1.0, 0.0, 0.5);
    const Eigen::Vector3f color(1, 0.5f, 0);
    int n = 0;
    for (auto _ : state) {
        viewer.AddCameraPose(pose, color);
        if (++n == 10) {
            viewer.ClearCameraPoses();
            n = 0;
        }
    }
    Label(state);
}
BENCHMARK(BM_AddCameraPose);

void BM_ClearCameraPoses(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    for (auto _ : state)
        viewer.ClearCameraPoses();
    Label(state);
}
BENCHMARK(BM_ClearCameraPoses);

void BM_SetTrajectory_1000(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const std::vector<Eigen::Vector3f> points = TrajectoryPoints(1000);
    const Eigen::Vector3f color(0.5f, 0.2f, 0.6f);
    for (auto _ : state)
        viewer.SetTrajectory(points, color);
    Label(state);
}
BENCHMARK(BM_SetTrajectory_1000);

// Adds up to 1000 points, then clears: the trajectory stays the scene's size.
void BM_AddTrajectoryPoint(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    viewer.ClearTrajectory();
    const Eigen::Vector3f point(0.1f, 0.2f, 0.3f);
    int n = 0;
    for (auto _ : state) {
        viewer.AddTrajectoryPoint(point);
        if (++n == 1000) {
            viewer.ClearTrajectory();
            n = 0;
        }
    }
    viewer.SetTrajectory(TrajectoryPoints(1000), Eigen::Vector3f(0.5f, 0.2f, 0.6f));
    Label(state);
}
BENCHMARK(BM_AddTrajectoryPoint);

void BM_SetTrajectoryColor(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const Eigen::Vector3f color(0.5f, 0.2f, 0.6f);
    for (auto _ : state)
        viewer.SetTrajectoryColor(color);
    Label(state);
}
BENCHMARK(BM_SetTrajectoryColor);

void BM_ClearTrajectory(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    for (auto _ : state)
        viewer.ClearTrajectory();
    viewer.SetTrajectory(TrajectoryPoints(1000), Eigen::Vector3f(0.5f, 0.2f, 0.6f));
    Label(state);
}
BENCHMARK(BM_ClearTrajectory);

void BM_AddGoal(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const Eigen::Vector3f point(0, 0, 1);
    const Eigen::Vector3f color(1, 1, 0);
    for (auto _ : state)
        viewer.AddGoal(point, color);  // past 100 each add also drops one
    Label(state);
}
BENCHMARK(BM_AddGoal);

void BM_ClearGoals(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    for (auto _ : state)
        viewer.ClearGoals();
    viewer.AddGoal(Eigen::Vector3f(0, 0, 1), Eigen::Vector3f(1, 1, 0));
    Label(state);
}
BENCHMARK(BM_ClearGoals);

// Replaces one of the 100 stored boxes.
void BM_SetBox(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const BBox3d box = Box(42);
    for (auto _ : state)
        viewer.SetBox(box);
    Label(state);
}
BENCHMARK(BM_SetBox);

// An id that is not stored: the look-up in the map of 100.
void BM_RemoveBox(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    for (auto _ : state)
        viewer.RemoveBox(1000);
    Label(state);
}
BENCHMARK(BM_RemoveBox);

void BM_ClearBoxes(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    for (auto _ : state)
        viewer.ClearBoxes();
    for (int id = 0; id < 100; id++)
        viewer.SetBox(Box(id));
    Label(state);
}
BENCHMARK(BM_ClearBoxes);

void BM_SetSkeleton_23Joints(benchmark::State& state) {
    PangoViewer& viewer = RenderingViewer();
    const ViewerSkeleton skeleton = HumanSkeleton();
    for (auto _ : state)
        viewer.SetSkeleton(skeleton);
    Label(state);
}
BENCHMARK(BM_SetSkeleton_23Joints);

// One frame's drawing as the render loop does it, into a GL context of this
// thread with the rasteriser discarding every primitive: the copies under
// the locks, the immediate-mode calls and the driver's vertex work, but no
// pixels. glFinish makes each iteration pay for its own commands.
void BM_FrameWithoutRasterisation(benchmark::State& state) {
    if (!HasDisplay()) {
        state.SkipWithError("no X display");
        return;
    }
    debug_window::Window window;
    std::string error;
    if (!window.Open("viewer frame benchmark", 320, 240, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    PangoViewer viewer(320, 240);
    FillScene(viewer);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) {
        viewer.DrawAxis();
        viewer.DrawGrid();
        viewer.DrawCameras();
        viewer.DrawTrajectory();
        viewer.DrawBoxes();
        viewer.DrawGoal();
        viewer.DrawSkeleton();
        glFinish();
    }
    glDisable(GL_RASTERIZER_DISCARD);
    state.SetLabel("1000 trajectory points, 100 boxes, 23 joints, 10 cameras, 201 x 2 grid lines");
}
BENCHMARK(BM_FrameWithoutRasterisation)->Unit(benchmark::kMicrosecond);

// The viewer's own share of that frame: only the copies of the groups that
// a frame takes under their locks.
void BM_FrameCopiesOnly(benchmark::State& state) {
    PangoViewer viewer(320, 240);
    FillScene(viewer);
    for (auto _ : state) {
        benchmark::DoNotOptimize(viewer.CameraPoses());
        benchmark::DoNotOptimize(viewer.CameraColors());
        benchmark::DoNotOptimize(viewer.Trajectory());
        benchmark::DoNotOptimize(viewer.Boxes());
        benchmark::DoNotOptimize(viewer.Skeleton());
    }
}
BENCHMARK(BM_FrameCopiesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// Instead of the benchmark library's own main: the shared viewer's render
// thread must end, and its window close, before the program does.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (renderingViewer != nullptr)
        renderingViewer->Stop();
    return 0;
}
