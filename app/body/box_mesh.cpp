#include "body/box_mesh.h"

void CreateBoxMesh(VertexMatrix& vertices, FaceMatrix& faces, float sizeX, float sizeY, float sizeZ) {
    vertices.resize(8, 3);
    faces.resize(12, 3);

    const float hx = 0.5f * sizeX;
    const float hy = 0.5f * sizeY;
    const float hz = 0.5f * sizeZ;
    vertices << -hx, -hy, -hz,
                hx, -hy, -hz,
                hx, hy, -hz,
                -hx, hy, -hz,
                -hx, -hy, hz,
                hx, -hy, hz,
                hx, hy, hz,
                -hx, hy, hz;

    // Winding kept as the renderer has always received it: the bottom pair
    // faces into the box, the other ten face out.
    faces << 0, 1, 2,
             2, 3, 0,
             0, 1, 5,
             5, 4, 0,
             1, 2, 6,
             6, 5, 1,
             2, 3, 7,
             7, 6, 2,
             3, 0, 4,
             4, 7, 3,
             4, 5, 6,
             4, 6, 7;
}
