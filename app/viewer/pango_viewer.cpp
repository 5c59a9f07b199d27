/*
 * A 3D debug viewer whose state any thread may set, drawn by one render thread. Each group of
 * state (look, cameras, trajectory, goals, boxes, skeleton) has its own mutex. Setters replace or
 * append under it, and getters return copies under it. Start launches RenderLoop on a new thread.
 * Stop raises stopRequested and joins, unless it is called from the render thread; the destructor
 * does the same. The thread-local renderingViewer records which viewer's loop runs on the current
 * thread, so those calls can tell.
 */
#include "viewer/pango_viewer.h"

#include <iostream>

namespace {

// The viewer whose render loop runs on this thread, if any: lets Stop see
// that it was called from the render thread without touching renderThread,
// which only the owner's thread may read.
thread_local const PangoViewer* renderingViewer = nullptr;

}  // namespace

PangoViewer::PangoViewer(std::int32_t width, std::int32_t height) : width(width), height(height) {
    // Defaults: dark grey background, a unit axis at the origin, a grid with 0.5 cells and half
    // count 100, and a purple trajectory.
    backgroundColor = Eigen::Vector4f(0.2f, 0.2f, 0.2f, 0.1f);
    SetAxis(Eigen::Vector3f(0.0f, 0.0f, 0.0f), 1.0f);
    SetGrid(Eigen::Vector3f(0.0f, 0.0f, 0.0f), 0.5f, 100);
    SetTrajectoryColor(Eigen::Vector3f(0.5f, 0.2f, 0.6f));
}

PangoViewer::~PangoViewer() {
    if (renderThread != nullptr && renderThread->joinable()) {
        if (renderingViewer == this) {
            // Destroyed from its own render loop: the thread cannot wait
            // for itself, and nothing else may go on using the viewer.
            stopRequested.exchange(true);
            renderThread->detach();
        } else {
            // From any other thread, Stop joins the loop before the members it reads are
            // destroyed.
            Stop();
        }
    }
}

void PangoViewer::SetBackgroundColor(float r, float g, float b, float a) {
    std::lock_guard<std::mutex> lock(lookMutex);
    backgroundColor = Eigen::Vector4f(r, g, b, a);
}

void PangoViewer::SetAxis(const Eigen::Vector3f& origin, float length) {
    std::lock_guard<std::mutex> lock(lookMutex);
    axisOrigin = origin;
    axisLength = length;
}

// halfCount is stored unclamped; only DrawGrid caps it at kMaxDrawnGridHalfCount, so GridHalfCount
// returns the value given here.
void PangoViewer::SetGrid(const Eigen::Vector3f& center, float cellSize, std::int32_t halfCount) {
    std::lock_guard<std::mutex> lock(lookMutex);
    gridCenter = center;
    gridCellSize = cellSize;
    gridHalfCount = halfCount;
}

// Poses and colors are paired by index. A shorter colors list leaves the remaining cameras in
// DefaultCameraColor.
void PangoViewer::SetCameraPoses(const std::vector<Eigen::Matrix4d>& poses,
                                 const std::vector<Eigen::Vector3f>& colors) {
    std::lock_guard<std::mutex> lock(cameraMutex);
    cameraPoses = poses;
    cameraColors = colors;
}

// Appends to both lists together, keeping them the same length when only this and ClearCameraPoses
// are used.
void PangoViewer::AddCameraPose(const Eigen::Matrix4d& pose, const Eigen::Vector3f& color) {
    std::lock_guard<std::mutex> lock(cameraMutex);
    cameraPoses.push_back(pose);
    cameraColors.push_back(color);
}

void PangoViewer::ClearCameraPoses() {
    std::lock_guard<std::mutex> lock(cameraMutex);
    cameraPoses.clear();
    cameraColors.clear();
}

void PangoViewer::SetTrajectory(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3f& color) {
    std::lock_guard<std::mutex> lock(trajectoryMutex);
    trajectory = points;
    trajectoryColor = color;
}

// Appending draws one more segment next frame, from the previous last point to this one.
void PangoViewer::AddTrajectoryPoint(const Eigen::Vector3f& point) {
    std::lock_guard<std::mutex> lock(trajectoryMutex);
    trajectory.push_back(point);
}

void PangoViewer::SetTrajectoryColor(const Eigen::Vector3f& color) {
    std::lock_guard<std::mutex> lock(trajectoryMutex);
    trajectoryColor = color;
}

void PangoViewer::ClearTrajectory() {
    std::lock_guard<std::mutex> lock(trajectoryMutex);
    trajectory.clear();
}

// Keeps at most kMaxGoals points, dropping the oldest first. goalColor is one value for all goals,
// so each call overwrites it.
void PangoViewer::AddGoal(const Eigen::Vector3f& point, const Eigen::Vector3f& color) {
    std::lock_guard<std::mutex> lock(goalMutex);
    goals.push_back(point);
    if (goals.size() > kMaxGoals)
        goals.pop_front();
    goalColor = color;
}

void PangoViewer::ClearGoals() {
    std::lock_guard<std::mutex> lock(goalMutex);
    goals.clear();
}

// Keyed by id: a box with an id already present replaces the old one. Removing an unknown id does
// nothing.
void PangoViewer::SetBox(const BBox3d& box) {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxes[box.id] = box;
}

void PangoViewer::RemoveBox(std::int32_t id) {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxes.erase(id);
}

void PangoViewer::ClearBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxes.clear();
}

// Only jointPoses and bones are copied, the two fields DrawSkeleton reads.
void PangoViewer::SetSkeleton(const ViewerSkeleton& newSkeleton) {
    std::lock_guard<std::mutex> lock(skeletonMutex);
    skeleton.jointPoses = newSkeleton.jointPoses;
    skeleton.bones = newSkeleton.bones;
}

// A second Start only reports and returns. renderThread stays set after Stop, so a stopped viewer
// cannot be started again either.
void PangoViewer::Start() {
    if (renderThread != nullptr) {
        std::cerr << "PangoViewer::Start: the render thread was already started; a viewer starts once\n";
        return;
    }
    renderThread = std::make_unique<std::thread>(&PangoViewer::RenderLoop, this);
}

// Safe to call more than once: after the first join the thread is no longer joinable, so later
// calls only set the flag.
void PangoViewer::Stop() {
    stopRequested.exchange(true);
    if (renderingViewer == this)
        return;  // the loop ends after this frame; a thread cannot join itself
    if (renderThread != nullptr && renderThread->joinable())
        renderThread->join();
}

// Each getter copies under the group's mutex, so a caller never sees half of a concurrent update.
Eigen::Vector4f PangoViewer::BackgroundColor() const {
    std::lock_guard<std::mutex> lock(lookMutex);
    return backgroundColor;
}

Eigen::Vector3f PangoViewer::AxisOrigin() const {
    std::lock_guard<std::mutex> lock(lookMutex);
    return axisOrigin;
}

float PangoViewer::AxisLength() const {
    std::lock_guard<std::mutex> lock(lookMutex);
    return axisLength;
}

Eigen::Vector3f PangoViewer::GridCenter() const {
    std::lock_guard<std::mutex> lock(lookMutex);
    return gridCenter;
}

float PangoViewer::GridCellSize() const {
    std::lock_guard<std::mutex> lock(lookMutex);
    return gridCellSize;
}

std::int32_t PangoViewer::GridHalfCount() const {
    std::lock_guard<std::mutex> lock(lookMutex);
    return gridHalfCount;
}

std::vector<Eigen::Matrix4d> PangoViewer::CameraPoses() const {
    std::lock_guard<std::mutex> lock(cameraMutex);
    return cameraPoses;
}

std::vector<Eigen::Vector3f> PangoViewer::CameraColors() const {
    std::lock_guard<std::mutex> lock(cameraMutex);
    return cameraColors;
}

std::vector<Eigen::Vector3f> PangoViewer::Trajectory() const {
    std::lock_guard<std::mutex> lock(trajectoryMutex);
    return trajectory;
}

Eigen::Vector3f PangoViewer::TrajectoryColor() const {
    std::lock_guard<std::mutex> lock(trajectoryMutex);
    return trajectoryColor;
}

std::deque<Eigen::Vector3f> PangoViewer::Goals() const {
    std::lock_guard<std::mutex> lock(goalMutex);
    return goals;
}

Eigen::Vector3f PangoViewer::GoalColor() const {
    std::lock_guard<std::mutex> lock(goalMutex);
    return goalColor;
}

std::map<std::int32_t, BBox3d> PangoViewer::Boxes() const {
    std::lock_guard<std::mutex> lock(boxMutex);
    return boxes;
}

ViewerSkeleton PangoViewer::Skeleton() const {
    std::lock_guard<std::mutex> lock(skeletonMutex);
    return skeleton;
}

// renderingViewer covers all of RunFrames, so Stop or the destructor called from inside a frame
// knows not to join. renderLoopEnded is raised only after the loop returns and the marker is
// cleared.
void PangoViewer::RenderLoop() {
    renderingViewer = this;
    RunFrames();
    renderingViewer = nullptr;
    renderLoopEnded.store(true);
}
