#include "debug_window/render_state.h"

#include <cmath>

namespace debug_window {

namespace {

double& At(Matrix4& m, int row, int column) {
    return m[static_cast<std::size_t>(column * 4 + row)];
}

}  // namespace

Matrix4 IdentityMatrix() {
    Matrix4 m{};
    m[0] = 1.0;
    m[5] = 1.0;
    m[10] = 1.0;
    m[15] = 1.0;
    return m;
}

Matrix4 MultiplyMatrices(const Matrix4& a, const Matrix4& b) {
    Matrix4 result{};
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++)
                sum += a[static_cast<std::size_t>(k * 4 + row)] * b[static_cast<std::size_t>(column * 4 + k)];
            result[static_cast<std::size_t>(column * 4 + row)] = sum;
        }
    }
    return result;
}

Matrix4 ProjectionMatrix(int width, int height, double fu, double fv, double u0, double v0, double zNear,
                         double zFar) {
    // Clip x over clip w (= -z) must give 2 u / width - 1 with
    // u = u0 + fu x / -z; likewise for y. Depth is the usual perspective
    // mapping of [-zNear, -zFar] onto [-1, 1].
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    Matrix4 m{};
    At(m, 0, 0) = 2.0 * fu / w;
    At(m, 0, 2) = 1.0 - 2.0 * u0 / w;
    At(m, 1, 1) = 2.0 * fv / h;
    At(m, 1, 2) = 1.0 - 2.0 * v0 / h;
    At(m, 2, 2) = -(zFar + zNear) / (zFar - zNear);
    At(m, 2, 3) = -2.0 * zFar * zNear / (zFar - zNear);
    At(m, 3, 2) = -1.0;
    return m;
}

Matrix4 ModelViewLookAt(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
                        double uz) {
    double f[3] = {tx - ex, ty - ey, tz - ez};
    const double fLength = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (!(fLength > 0.0))
        return IdentityMatrix();
    for (double& v : f)
        v /= fLength;
    // s = f x up, then u = s x f: a right-handed frame with -f as the eye's z.
    double s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    const double sLength = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (!(sLength > 0.0))
        return IdentityMatrix();
    for (double& v : s)
        v /= sLength;
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};

    Matrix4 m = IdentityMatrix();
    for (int c = 0; c < 3; c++) {
        At(m, 0, c) = s[c];
        At(m, 1, c) = u[c];
        At(m, 2, c) = -f[c];
    }
    At(m, 0, 3) = -(s[0] * ex + s[1] * ey + s[2] * ez);
    At(m, 1, 3) = -(u[0] * ex + u[1] * ey + u[2] * ez);
    At(m, 2, 3) = f[0] * ex + f[1] * ey + f[2] * ez;
    return m;
}

}  // namespace debug_window
