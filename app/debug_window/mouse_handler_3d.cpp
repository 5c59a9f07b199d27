/*
 * Turns mouse presses, releases and motion into eye-space transforms multiplied in front of the
 * shared RenderState's model-view. A press records the pointer and sets a rotating or panning
 * flag, or zooms at once for a wheel step. Motion applies the pixel delta since the last event
 * under whichever flag is set, and release clears it. pivotDepth is the distance of the rotation
 * point ahead of the eye and is rescaled on every zoom.
 */
#include "debug_window/mouse_handler_3d.h"

#include <cmath>

namespace debug_window {

namespace {

// Column-major, so the translation fills elements 12 to 14, the fourth column.
Matrix4 Translation(double x, double y, double z) {
    Matrix4 m = IdentityMatrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Rotation about the eye's y axis by yaw, then about its x axis by pitch.
Matrix4 Rotation(double yaw, double pitch) {
    // In column-major order index 2 is row 2, column 0, and index 8 is row 0, column 2.
    Matrix4 aboutY = IdentityMatrix();
    aboutY[0] = std::cos(yaw);
    aboutY[2] = -std::sin(yaw);
    aboutY[8] = std::sin(yaw);
    aboutY[10] = std::cos(yaw);
    Matrix4 aboutX = IdentityMatrix();
    aboutX[5] = std::cos(pitch);
    aboutX[6] = std::sin(pitch);
    aboutX[9] = -std::sin(pitch);
    aboutX[10] = std::cos(pitch);
    return MultiplyMatrices(aboutX, aboutY);
}

}  // namespace

Handler3D::Handler3D(RenderState& renderState, double translationScale, double zoomFraction)
    : state(renderState), translationScale(translationScale), zoomFraction(zoomFraction) {
    // The world origin sits at eye z = modelView[14]; in front means negative.
    const double originDepth = -state.modelView[14];
    // Example: a look-at from 5 units away gives modelView[14] = -5 and a pivot at depth 5; an
    // origin at or behind the eye falls back to 1.
    pivotDepth = originDepth > 0.0 ? originDepth : 1.0;
}

void Handler3D::OnButtonPress(MouseButton button, int x, int y) {
    lastX = x;
    lastY = y;
    switch (button) {
    case MouseButton::Left:
        rotating = true;
        break;
    case MouseButton::Middle:
    case MouseButton::Right:
        panning = true;
        break;
    case MouseButton::WheelUp:
        // Moves the scene toward the eye by a fraction of the pivot's distance, then shrinks that
        // distance by the same fraction: zoomFraction 0.1 at depth 10 moves the scene 1 and leaves
        // the pivot at 9.
        ApplyInEyeSpace(Translation(0.0, 0.0, zoomFraction * pivotDepth));
        pivotDepth *= 1.0 - zoomFraction;
        break;
    case MouseButton::WheelDown:
        ApplyInEyeSpace(Translation(0.0, 0.0, -zoomFraction * pivotDepth));
        pivotDepth *= 1.0 + zoomFraction;
        break;
    }
}

void Handler3D::OnButtonRelease(MouseButton button) {
    if (button == MouseButton::Left)
        rotating = false;
    if (button == MouseButton::Middle || button == MouseButton::Right)
        panning = false;
}

void Handler3D::OnMotion(int x, int y) {
    const int dx = x - lastX;
    const int dy = y - lastY;
    lastX = x;
    lastY = y;
    // Rotating takes precedence when both flags are set.
    if (rotating) {
        const Matrix4 toPivot = Translation(0.0, 0.0, -pivotDepth);
        const Matrix4 fromPivot = Translation(0.0, 0.0, pivotDepth);
        const Matrix4 turn = Rotation(kRadiansPerPixel * dx, kRadiansPerPixel * dy);
        // The rightmost factor acts first: it moves the pivot at z = -pivotDepth to the origin,
        // the turn rotates about it, and toPivot moves it back, so the pivot stays where it is on
        // screen.
        ApplyInEyeSpace(MultiplyMatrices(toPivot, MultiplyMatrices(turn, fromPivot)));
    } else if (panning) {
        // Window y grows downward, eye y upward.
        ApplyInEyeSpace(Translation(translationScale * dx, -translationScale * dy, 0.0));
    }
}

void Handler3D::ApplyInEyeSpace(const Matrix4& transform) {
    // Multiplying on the left makes the transform act in eye coordinates, after the existing
    // model-view.
    state.modelView = MultiplyMatrices(transform, state.modelView);
}

}  // namespace debug_window
