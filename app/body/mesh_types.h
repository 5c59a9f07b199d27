#pragma once

#include <Eigen/Core>

// A triangle mesh as handed to the 3D window: one row per vertex and one row
// of zero-based vertex indices per triangle. Row-major so that the rows lie
// in memory as consecutive (x, y, z) triples, ready for upload.
using VertexMatrix = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;
using FaceMatrix = Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>;
