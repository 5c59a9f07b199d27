#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "body/mesh_types.h"

// Shortest rotation turning the direction of `from` onto that of `to`, in
// single precision like the rest of the mesh code.
Eigen::Quaternionf RotationBetweenVectors(const Eigen::Vector3f& from, const Eigen::Vector3f& to);

// A double pyramid from the origin to `length` along `direction` (a unit
// vector, or zero for a bone of length 0): 6 vertices, 8 triangles.
void CreateBoneMesh(VertexMatrix& vertices, FaceMatrix& faces, float length, const Eigen::Vector3f& direction);
