/*
 * Resolves a view's attached edges into an OpenGL viewport and loads a render state for drawing
 * into it. View remembers the last window size so that SetBounds can recompute the viewport at
 * once. Resize stores the size and recomputes it. Activate uses the stored viewport, so a change
 * of bounds or size shows from the next Activate.
 */
#include "debug_window/view.h"

#include <GL/gl.h>

#include <cmath>

#include "debug_window/render_state.h"

namespace debug_window {

namespace {

int Position(const Attach& attach, int size) {
    if (attach.pixels)
        return static_cast<int>(attach.value);
    // Fractions round to the nearest pixel: 0.25 of 801 gives 200.
    return static_cast<int>(std::lround(attach.value * size));
}

}  // namespace

Viewport ComputeViewport(const ViewBounds& bounds, int windowWidth, int windowHeight) {
    const int left = Position(bounds.left, windowWidth);
    const int right = Position(bounds.right, windowWidth);
    const int bottom = Position(bounds.bottom, windowHeight);
    const int top = Position(bounds.top, windowHeight);
    Viewport v;
    v.x = left;
    v.y = bottom;
    // Reversed or equal edges give a zero size rather than a negative one.
    v.width = right > left ? right - left : 0;
    v.height = top > bottom ? top - bottom : 0;
    const double aspect = bounds.aspect;
    if (aspect > 0.0 && v.width > 0 && v.height > 0) {
        const double boundsAspect = static_cast<double>(v.width) / v.height;
        // Too wide: keep the height and centre a narrower width. Example: 800 by 400 bounds with
        // aspect 1 become 400 wide, shifted right by 200.
        if (boundsAspect > aspect) {
            const int width = static_cast<int>(std::lround(v.height * aspect));
            v.x += (v.width - width) / 2;
            v.width = width;
        } else if (boundsAspect < aspect) {
            // Too tall: keep the width and centre a shorter height.
            const int height = static_cast<int>(std::lround(v.width / aspect));
            v.y += (v.height - height) / 2;
            v.height = height;
        }
    }
    return v;
}

void View::SetBounds(Attach bottom, Attach top, Attach left, Attach right, double aspect) {
    bounds.bottom = bottom;
    bounds.top = top;
    bounds.left = left;
    bounds.right = right;
    bounds.aspect = aspect;
    Resize(lastWindowWidth, lastWindowHeight);
}

void View::Resize(int windowWidth, int windowHeight) {
    lastWindowWidth = windowWidth;
    lastWindowHeight = windowHeight;
    viewport = ComputeViewport(bounds, windowWidth, windowHeight);
}

void View::Activate(const RenderState& state) {
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(state.projection.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(state.modelView.data());
}

}  // namespace debug_window
