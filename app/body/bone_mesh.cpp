/*
 * Builds the double-pyramid bone mesh: six vertices laid out along +z and scaled by the length are
 * turned onto the bone's direction by the shortest-arc quaternion from RotationBetweenVectors.
 */
#include "body/bone_mesh.h"

#include <cmath>

static Eigen::Vector3f NormalizedOrZero(const Eigen::Vector3f& v) {
    const float squared = v.squaredNorm();
    if (squared > 0.0f)
        return v / std::sqrt(squared);
    return v;
}

Eigen::Quaternionf RotationBetweenVectors(const Eigen::Vector3f& from, const Eigen::Vector3f& to) {
    const Eigen::Vector3f a = NormalizedOrZero(from);
    const Eigen::Vector3f b = NormalizedOrZero(to);
    const float c = a.dot(b);

    // The thresholds are double constants; widening c keeps the tests exact.
    if (static_cast<double>(c) > 0.999999)
        return Eigen::Quaternionf(1.0f, 0.0f, 0.0f, 0.0f);

    // Here 1 + c and a x b both vanish, so the general formula below would give a zero quaternion.
    if (static_cast<double>(c) < -0.999999) {
        // Opposite directions: any axis at right angles to a gives the half turn.
        Eigen::Vector3f axis(0.0f, -a.z(), a.y());  // (1, 0, 0) x a
        // The first axis is zero when a lies along x.
        if (static_cast<double>(axis.norm()) < 1e-6)
            axis = Eigen::Vector3f(a.z(), 0.0f, -a.x());  // (0, 1, 0) x a
        axis = NormalizedOrZero(axis);
        return Eigen::Quaternionf(0.0f, axis.x(), axis.y(), axis.z());
    }

    const Eigen::Vector3f cross = a.cross(b);
    // Normalising (1 + c, a x b) gives half the angle between a and b: for a = x and b = y, c = 0
    // and q = (1, 0, 0, 1) / sqrt 2, a quarter turn about z. A zero input vector gives c = 0 and q
    // the identity.
    Eigen::Quaternionf q(1.0f + c, cross.x(), cross.y(), cross.z());
    const float squared = q.coeffs().squaredNorm();
    if (squared > 0.0f)
        q.coeffs() /= std::sqrt(squared);
    return q;
}

void CreateBoneMesh(VertexMatrix& vertices, FaceMatrix& faces, float length, const Eigen::Vector3f& direction) {
    vertices.resize(6, 3);
    faces.resize(8, 3);

    const float width = 0.1f * length;
    const float ringHeight = 0.2f * length;
    vertices << 0.0f, 0.0f, 0.0f,
                width, width, ringHeight,
                width, -width, ringHeight,
                -width, -width, ringHeight,
                -width, width, ringHeight,
                0.0f, 0.0f, length;

    // The shape is modelled along +z and turned onto the bone's direction.
    const Eigen::Quaternionf q = RotationBetweenVectors(Eigen::Vector3f(0.0f, 0.0f, 1.0f), direction);
    const Eigen::Vector3f qv = q.vec();
    for (int i = 0; i < 6; i++) {
        const Eigen::Vector3f v = vertices.row(i).transpose();
        const Eigen::Vector3f t = 2.0f * qv.cross(v);
        // Rotates v by the unit q as v + w t + qv x t with t = 2 qv x v, without building a
        // matrix.
        const Eigen::Vector3f turned = v + q.w() * t + qv.cross(t);
        vertices.row(i) = turned.transpose();
    }

    faces << 0, 1, 2,
             0, 2, 3,
             0, 3, 4,
             0, 4, 1,
             5, 1, 2,
             5, 2, 3,
             5, 3, 4,
             5, 4, 1;
}
