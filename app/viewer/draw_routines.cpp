/*
 * PangoViewer's drawing routines, which issue immediate-mode OpenGL calls for the axis, grid,
 * cameras, trajectory, boxes, goal and skeleton. Each routine except DrawGoal copies its share of
 * the viewer's state under that state's mutex, often into a drawn* member kept between frames, and
 * then draws from the copy. A setter on another thread therefore waits only for the copy, not for
 * the drawing. DrawGoal holds goalMutex for its whole draw.
 */
#include "viewer/pango_viewer.h"

#include <GL/gl.h>

#include <algorithm>

#include "viewer/box_corners.h"

namespace {

// Rim corners of a camera's frustum in its own frame; the apex is the origin.
const float kFrustumRim[4][3] = {
    {0.02f, 0.015f, 0.012f},
    {-0.02f, 0.015f, 0.012f},
    {-0.02f, -0.015f, 0.012f},
    {0.02f, -0.015f, 0.012f},
};

// Thin adapters so Eigen vectors feed glVertex3f and glColor3f directly.
void Vertex(const Eigen::Vector3f& p) {
    glVertex3f(p.x(), p.y(), p.z());
}

void Color(const Eigen::Vector3f& c) {
    glColor3f(c.x(), c.y(), c.z());
}

}  // namespace

// Three lines of length axisLength from axisOrigin: red along x, green along y, blue along z. Both
// values are read under one lock, so a concurrent SetAxis cannot pair an old origin with a new
// length.
void PangoViewer::DrawAxis() {
    Eigen::Vector3f o;
    float length;
    {
        std::lock_guard<std::mutex> lock(lookMutex);
        o = axisOrigin;
        length = axisLength;
    }
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    Vertex(o);
    Vertex(o + Eigen::Vector3f(length, 0.0f, 0.0f));
    glColor3f(0.0f, 1.0f, 0.0f);
    Vertex(o);
    Vertex(o + Eigen::Vector3f(0.0f, length, 0.0f));
    glColor3f(0.0f, 0.0f, 1.0f);
    Vertex(o);
    Vertex(o + Eigen::Vector3f(0.0f, 0.0f, length));
    glEnd();
}

void PangoViewer::DrawGrid() {
    float cx;
    float cy;
    float c;
    std::int32_t n;
    {
        std::lock_guard<std::mutex> lock(lookMutex);
        cx = gridCenter.x();
        cy = gridCenter.y();
        c = gridCellSize;
        n = gridHalfCount;
    }
    // In 64 bits so that 2n + 1 cannot overflow; clamped so that a frame
    // never draws more than 2 (2 kMaxDrawnGridHalfCount + 1) lines.
    const std::int64_t half = std::min<std::int64_t>(n, kMaxDrawnGridHalfCount);
    // With the constructor's cell size 0.5 and half count 100 (if the cap allows 100), lines = 201
    // and d = 50, so lines run every 0.5 from cx - 50 to cx + 50. A half count of 0 gives one
    // zero-length pair; a negative one draws nothing.
    const std::int64_t lines = 2 * half + 1;
    const float d = static_cast<float>(half) * c;
    glLineWidth(1.0f);
    glColor3f(0.4f, 0.4f, 0.4f);
    glBegin(GL_LINES);
    for (std::int64_t i = 0; i < lines; i++) {
        const float t = static_cast<float>(i) * c;
        // Each pass draws one line along y at x = cx - d + t and one along x at y = cy - d + t.
        // The grid always lies in z = 0, whatever gridCenter's z is.
        glVertex3f(cx - d + t, cy - d, 0.0f);
        glVertex3f(cx - d + t, cy + d, 0.0f);
        glVertex3f(cx - d, cy - d + t, 0.0f);
        glVertex3f(cx + d, cy - d + t, 0.0f);
    }
    glEnd();
}

// Each camera is drawn as a small wire pyramid in its own frame, with the apex at the camera
// origin.
void PangoViewer::DrawCameras() {
    {
        std::lock_guard<std::mutex> lock(cameraMutex);
        drawnCameraPoses = cameraPoses;
        drawnCameraColors = cameraColors;
    }
    const std::vector<Eigen::Matrix4d>& poses = drawnCameraPoses;
    const std::vector<Eigen::Vector3f>& colors = drawnCameraColors;
    for (std::size_t i = 0; i < poses.size(); i++) {
        glPushMatrix();
        // glMultMatrixd reads 16 doubles column-major, which matches Eigen's default Matrix4d
        // storage, so the pose maps the frustum from camera frame to world.
        glMultMatrixd(poses[i].data());
        glLineWidth(1.0f);
        // colors may be shorter than poses, since SetCameraPoses takes them separately; cameras
        // past its end use DefaultCameraColor.
        Color(i < colors.size() ? colors[i] : DefaultCameraColor());
        glBegin(GL_LINES);
        // For each rim corner, one edge from the apex and one to the next corner, wrapping 3 back
        // to 0: eight edges per camera.
        for (int k = 0; k < 4; k++) {
            const float* rim = kFrustumRim[k];
            const float* next = kFrustumRim[(k + 1) % 4];
            glVertex3f(0.0f, 0.0f, 0.0f);
            glVertex3f(rim[0], rim[1], rim[2]);
            glVertex3f(rim[0], rim[1], rim[2]);
            glVertex3f(next[0], next[1], next[2]);
        }
        glEnd();
        glPopMatrix();
    }
}

// GL_LINES with one pair per step joins consecutive points; fewer than two points draws nothing.
void PangoViewer::DrawTrajectory() {
    Eigen::Vector3f color;
    {
        std::lock_guard<std::mutex> lock(trajectoryMutex);
        drawnTrajectory = trajectory;
        color = trajectoryColor;
    }
    const std::vector<Eigen::Vector3f>& points = drawnTrajectory;
    glLineWidth(2.0f);
    Color(color);
    glBegin(GL_LINES);
    for (std::size_t i = 1; i < points.size(); i++) {
        Vertex(points[i - 1]);
        Vertex(points[i]);
    }
    glEnd();
}

// Boxes come out in ascending id order, since boxes is keyed by id.
void PangoViewer::DrawBoxes() {
    {
        std::lock_guard<std::mutex> lock(boxMutex);
        drawnBoxes = boxes;
    }
    std::vector<Eigen::Vector3f>& computed = computedBoxCorners;
    for (const auto& entry : drawnBoxes) {
        const BBox3d& box = entry.second;
        // A corner list of any length but eight cannot be drawn safely;
        // such a box is drawn from its centre and size instead.
        const std::vector<Eigen::Vector3f>* corners = &box.corners;
        if (box.corners.size() != 8) {
            ComputeBoxCorners(box, computed);
            corners = &computed;
        }
        const std::vector<Eigen::Vector3f>& p = *corners;
        glLineWidth(2.0f);
        Color(box.color);
        glBegin(GL_LINES);
        // Each pass draws the bottom edge i to next, the matching top edge, and the vertical edge
        // i to i + 4: four passes give all twelve edges.
        for (std::size_t i = 0; i < 4; i++) {
            const std::size_t next = (i + 1) % 4;
            Vertex(p[i]);
            Vertex(p[next]);
            Vertex(p[i + 4]);
            Vertex(p[next + 4]);
            Vertex(p[i]);
            Vertex(p[i + 4]);
        }
        glEnd();
    }
}

// Only the newest goal is drawn, as a single 10-pixel point in goalColor, the color given by the
// latest AddGoal.
void PangoViewer::DrawGoal() {
    std::lock_guard<std::mutex> lock(goalMutex);
    if (goals.empty())
        return;
    glPointSize(10.0f);
    Color(goalColor);
    glBegin(GL_POINTS);
    Vertex(goals.back());
    glEnd();
}

// Each joint becomes a cyan point plus red, green and blue segments 0.05 long along its pose's
// first three columns. Bones then become grey lines between the translations of the two named
// joints.
void PangoViewer::DrawSkeleton() {
    {
        std::lock_guard<std::mutex> lock(skeletonMutex);
        drawnSkeleton = skeleton;
    }
    const ViewerSkeleton& copy = drawnSkeleton;
    for (const auto& joint : copy.jointPoses) {
        const Eigen::Matrix4d& pose = joint.second;
        const Eigen::Vector3f t = pose.block<3, 1>(0, 3).cast<float>();
        const Eigen::Vector3f x = pose.block<3, 1>(0, 0).cast<float>();
        const Eigen::Vector3f y = pose.block<3, 1>(0, 1).cast<float>();
        const Eigen::Vector3f z = pose.block<3, 1>(0, 2).cast<float>();
        glPointSize(6.0f);
        glColor3f(0.0f, 1.0f, 1.0f);
        glBegin(GL_POINTS);
        Vertex(t);
        glEnd();
        glLineWidth(2.0f);
        glBegin(GL_LINES);
        glColor3f(1.0f, 0.0f, 0.0f);
        Vertex(t);
        Vertex(t + 0.05f * x);
        glColor3f(0.0f, 1.0f, 0.0f);
        Vertex(t);
        Vertex(t + 0.05f * y);
        glColor3f(0.0f, 0.0f, 1.0f);
        Vertex(t);
        Vertex(t + 0.05f * z);
        glEnd();
    }
    glLineWidth(1.0f);
    glColor3f(0.8f, 0.8f, 0.8f);
    glBegin(GL_LINES);
    for (const auto& bone : copy.bones) {
        const auto from = copy.jointPoses.find(bone.first);
        const auto to = copy.jointPoses.find(bone.second);
        // A bone naming a joint without a pose has nothing to join.
        if (from == copy.jointPoses.end() || to == copy.jointPoses.end())
            continue;
        glVertex3d(from->second(0, 3), from->second(1, 3), from->second(2, 3));
        glVertex3d(to->second(0, 3), to->second(1, 3), to->second(2, 3));
    }
    glEnd();
}
