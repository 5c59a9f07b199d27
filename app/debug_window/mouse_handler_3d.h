#pragma once

// Mouse control of a 3D view's render state, in eye space, free in every
// direction (no axis is held fixed):
// - left button drag rotates the scene about the pivot, a point straight
//   ahead of the eye;
// - right or middle button drag pans: the scene follows the pointer by
//   translationScale scene units per pixel;
// - each wheel step moves the eye toward (up) or away from (down) the pivot
//   by zoomFraction of the pivot's distance.
// The pivot starts at the depth of the world origin as the initial
// model-view sees it (the look-at target when that is the origin). The
// handler runs on the thread that processes the window's events.

#include "debug_window/render_state.h"

namespace debug_window {

enum class MouseButton { Left, Middle, Right, WheelUp, WheelDown };

class Handler3D {
public:
    Handler3D(RenderState& renderState, double translationScale, double zoomFraction);

    // Pointer positions in window pixels, y downward.
    void OnButtonPress(MouseButton button, int x, int y);
    void OnButtonRelease(MouseButton button);
    void OnMotion(int x, int y);

    double PivotDepth() const { return pivotDepth; }

    // Rotation per pixel of drag, radians.
    static constexpr double kRadiansPerPixel = 0.01;

private:
    // Applies transform (in eye space) in front of the model-view.
    void ApplyInEyeSpace(const Matrix4& transform);

    RenderState& state;
    double translationScale;
    double zoomFraction;
    double pivotDepth;
    bool rotating = false;
    bool panning = false;
    int lastX = 0;
    int lastY = 0;
};

}  // namespace debug_window
