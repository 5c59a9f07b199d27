/*
 * Turns a box's center and size into eight wire-frame corners: a bottom ring at center z, then the
 * same ring lifted by half the z size.
 */
#include "viewer/box_corners.h"

void ComputeBoxCorners(const BBox3d& box, std::vector<Eigen::Vector3f>& corners) {
    // Resizing only on a length mismatch lets DrawBoxes reuse one vector for every box without
    // reallocating.
    if (corners.size() != 8)
        corners.resize(8);
    const float cx = box.center.x();
    const float cy = box.center.y();
    const float cz = box.center.z();
    const float hx = box.size.x() * 0.5f;
    const float hy = box.size.y() * 0.5f;
    const float hz = box.size.z() * 0.5f;
    // With center (1, 2, 0) and size (2, 4, 6): corners 0 to 3 are (0, 0, 0), (0, 4, 0), (2, 4,
    // 0), (2, 0, 0), and 4 to 7 sit above them at z = 3.
    corners[0] = Eigen::Vector3f(cx - hx, cy - hy, cz);
    corners[1] = Eigen::Vector3f(cx - hx, cy + hy, cz);
    corners[2] = Eigen::Vector3f(cx + hx, cy + hy, cz);
    corners[3] = Eigen::Vector3f(cx + hx, cy - hy, cz);
    for (int i = 0; i < 4; i++)
        corners[static_cast<std::size_t>(i + 4)] = corners[static_cast<std::size_t>(i)] + Eigen::Vector3f(0.0f, 0.0f, hz);
}
