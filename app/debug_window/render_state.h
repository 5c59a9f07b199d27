#pragma once

// The camera of a 3D view: a projection built from a pinhole camera's
// intrinsics and a model-view matrix, both as 16 doubles in column-major
// order, the layout glLoadMatrixd takes.

#include <array>

namespace debug_window {

using Matrix4 = std::array<double, 16>;

Matrix4 IdentityMatrix();
// a * b, both column-major.
Matrix4 MultiplyMatrices(const Matrix4& a, const Matrix4& b);

// Projection of a pinhole camera whose image is width x height pixels, with
// focal lengths fu and fv and principal point (u0, v0) in pixels measured
// from the image's bottom-left corner (OpenGL's window convention). Eye
// coordinates look down -z with +y up; depth is kept between zNear and zFar.
// A point at eye coordinates (x, y, z), z < 0, lands at image pixel
// (u0 + fu * x / -z, v0 + fv * y / -z).
Matrix4 ProjectionMatrix(int width, int height, double fu, double fv, double u0, double v0, double zNear,
                         double zFar);

// Model-view of an eye at (ex, ey, ez) looking at (tx, ty, tz) with (ux, uy,
// uz) up on screen. Eye, target and a usable up vector must differ; a
// degenerate input gives the identity.
Matrix4 ModelViewLookAt(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
                        double uz);

// What a 3D view draws with. The mouse handler changes modelView; a view's
// Activate loads both into OpenGL.
struct RenderState {
    RenderState(const Matrix4& projectionMatrix, const Matrix4& modelViewMatrix)
        : projection(projectionMatrix), modelView(modelViewMatrix) {}
    Matrix4 projection;
    Matrix4 modelView;
};

}  // namespace debug_window
