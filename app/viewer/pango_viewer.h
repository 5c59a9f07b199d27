#pragma once

// A debug 3D viewer with a window and a render thread of its own. Any
// thread may hand it data at any time: camera poses, a trajectory, goal
// points, boxes and a skeleton, plus the look of the axis cross, the ground
// grid and the background. The owner starts the render thread once and
// stops it before (or by) destruction:
//
//     PangoViewer viewer(1024, 768);
//     viewer.SetTrajectory(points, color);
//     viewer.Start();
//     ... viewer.AddTrajectoryPoint(p) from any thread ...
//     viewer.Stop();
//
// Poses are 4x4 doubles, column-major (Eigen's storage, the layout
// glMultMatrixd takes). The window shows a "menu" panel of toggles for the
// drawn groups and a "Terminate" toggle that ends the render loop.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <Eigen/Core>

#include "viewer/bbox3d.h"
#include "viewer/viewer_skeleton.h"

class PangoViewer {
public:
    PangoViewer(std::int32_t width, std::int32_t height);
    // Stops and joins a render thread that still runs.
    ~PangoViewer();
    PangoViewer(const PangoViewer&) = delete;
    PangoViewer& operator=(const PangoViewer&) = delete;

    static constexpr std::size_t kMaxGoals = 100;
    // Drawing clamps the grid to this many cells each side of its centre,
    // so that an absurd count cannot stall the render thread.
    static constexpr std::int32_t kMaxDrawnGridHalfCount = 1000;

    // Handing data in; safe from any thread at any time.
    void SetBackgroundColor(float r, float g, float b, float a);
    void SetAxis(const Eigen::Vector3f& origin, float length);
    void SetGrid(const Eigen::Vector3f& center, float cellSize, std::int32_t halfCount);
    void SetCameraPoses(const std::vector<Eigen::Matrix4d>& poses, const std::vector<Eigen::Vector3f>& colors);
    void AddCameraPose(const Eigen::Matrix4d& pose, const Eigen::Vector3f& color);
    void ClearCameraPoses();
    void SetTrajectory(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3f& color);
    void AddTrajectoryPoint(const Eigen::Vector3f& point);
    void SetTrajectoryColor(const Eigen::Vector3f& color);
    void ClearTrajectory();
    void AddGoal(const Eigen::Vector3f& point, const Eigen::Vector3f& color);
    void ClearGoals();
    void SetBox(const BBox3d& box);
    void RemoveBox(std::int32_t id);
    void ClearBoxes();
    void SetSkeleton(const ViewerSkeleton& skeleton);

    // Thread control, from the owner's thread. A second Start does nothing
    // but say so on standard error. Stop asks the render loop to end and
    // waits for the thread, except when called on the render thread itself.
    void Start();
    void Stop();

    // Copies of the current data, for callers that want to look.
    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }
    Eigen::Vector4f BackgroundColor() const;
    Eigen::Vector3f AxisOrigin() const;
    float AxisLength() const;
    Eigen::Vector3f GridCenter() const;
    float GridCellSize() const;
    std::int32_t GridHalfCount() const;
    std::vector<Eigen::Matrix4d> CameraPoses() const;
    std::vector<Eigen::Vector3f> CameraColors() const;
    std::vector<Eigen::Vector3f> Trajectory() const;
    Eigen::Vector3f TrajectoryColor() const;
    std::deque<Eigen::Vector3f> Goals() const;
    Eigen::Vector3f GoalColor() const;
    std::map<std::int32_t, BBox3d> Boxes() const;
    ViewerSkeleton Skeleton() const;
    bool HasRenderThread() const { return renderThread != nullptr; }
    bool StopRequested() const { return stopRequested.load(); }
    // True once the render loop has returned, by any of its ways out.
    bool RenderLoopEnded() const { return renderLoopEnded.load(); }

    // The render thread's body: opens the window "3D" and draws until the
    // window is closed, "menu.Terminate" is set or Stop is called.
    void RenderLoop();

    // Draw routines; called by the render loop, each into the OpenGL
    // context current on the calling thread. One thread at a time: they
    // share the drawn copies below.
    void DrawAxis();
    void DrawGrid();
    void DrawCameras();
    void DrawTrajectory();
    void DrawBoxes();
    void DrawGoal();
    void DrawSkeleton();

    // Colour of a camera pose that has no colour of its own.
    static Eigen::Vector3f DefaultCameraColor() { return Eigen::Vector3f(1.0f, 1.0f, 1.0f); }

private:
    // The frames of RenderLoop, from opening the window to closing it.
    void RunFrames();

    const std::int32_t width;
    const std::int32_t height;

    // The look: written by its setters and read once per frame by the
    // render thread, each side under lookMutex.
    mutable std::mutex lookMutex;
    Eigen::Vector4f backgroundColor;
    Eigen::Vector3f axisOrigin;
    float axisLength = 1.0f;
    Eigen::Vector3f gridCenter;
    float gridCellSize = 0.5f;
    std::int32_t gridHalfCount = 100;

    std::vector<Eigen::Matrix4d> cameraPoses;
    std::vector<Eigen::Vector3f> cameraColors;
    mutable std::mutex cameraMutex;

    std::vector<Eigen::Vector3f> trajectory;
    Eigen::Vector3f trajectoryColor;
    mutable std::mutex trajectoryMutex;

    std::deque<Eigen::Vector3f> goals;
    Eigen::Vector3f goalColor = Eigen::Vector3f::Zero();
    mutable std::mutex goalMutex;

    std::map<std::int32_t, BBox3d> boxes;
    mutable std::mutex boxMutex;

    ViewerSkeleton skeleton;
    mutable std::mutex skeletonMutex;

    // What the draw routines took from each group under its lock, kept
    // from frame to frame so that a frame reuses their storage instead of
    // allocating copies anew.
    std::vector<Eigen::Matrix4d> drawnCameraPoses;
    std::vector<Eigen::Vector3f> drawnCameraColors;
    std::vector<Eigen::Vector3f> drawnTrajectory;
    std::map<std::int32_t, BBox3d> drawnBoxes;
    std::vector<Eigen::Vector3f> computedBoxCorners;
    ViewerSkeleton drawnSkeleton;

    std::unique_ptr<std::thread> renderThread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> renderLoopEnded{false};
};
