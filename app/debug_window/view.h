#pragma once

// A rectangle of the window that a 3D scene or a panel is drawn into. Each
// edge is attached to the window either as a fraction of its size or at a
// number of pixels from its left or bottom edge.

namespace debug_window {

class Handler3D;
struct RenderState;

struct Attach {
    static Attach Fraction(double value) { return Attach{value, false}; }
    static Attach Pix(int pixels) { return Attach{static_cast<double>(pixels), true}; }
    double value;
    bool pixels;
};

// In OpenGL window coordinates: x from the left, y from the bottom.
struct Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Contains(int px, int pyFromBottom) const {
        return px >= x && px < x + width && pyFromBottom >= y && pyFromBottom < y + height;
    }
};

struct ViewBounds {
    Attach bottom = Attach::Fraction(0.0);
    Attach top = Attach::Fraction(1.0);
    Attach left = Attach::Fraction(0.0);
    Attach right = Attach::Fraction(1.0);
    // A positive width over height is kept inside the bounds, the rectangle
    // centred. 0 or a negative value fills the bounds: a negative aspect only
    // names the shape the view was laid out for, and the 3D display must
    // still span its whole bounds whatever the window's size.
    double aspect = 0.0;
};

Viewport ComputeViewport(const ViewBounds& bounds, int windowWidth, int windowHeight);

class View {
public:
    void SetBounds(Attach bottom, Attach top, Attach left, Attach right, double aspect = 0.0);
    void SetHandler(Handler3D* mouseHandler) { handler = mouseHandler; }
    // Sets the viewport to this view and loads the render state's matrices.
    // Needs the window's OpenGL context current.
    void Activate(const RenderState& state);

    Handler3D* GetHandler() const { return handler; }
    Viewport GetViewport() const { return viewport; }
    // Called by the window when its size is known or changes.
    void Resize(int windowWidth, int windowHeight);

private:
    ViewBounds bounds;
    Handler3D* handler = nullptr;
    Viewport viewport;
    int lastWindowWidth = 0;
    int lastWindowHeight = 0;
};

}  // namespace debug_window
