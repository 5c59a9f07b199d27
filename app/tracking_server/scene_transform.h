#pragma once

#include <Eigen/Core>
#include <glm/glm.hpp>

// The window takes single-precision, column-major transforms; poses are
// double. Converted element by element, nothing else changes.
inline glm::mat4 ToGlmMatrix(const Eigen::Matrix4d& m) {
    glm::mat4 result(1.0f);
    for (int column = 0; column < 4; column++)
        for (int row = 0; row < 4; row++)
            result[column][row] = static_cast<float>(m(row, column));
    return result;
}
