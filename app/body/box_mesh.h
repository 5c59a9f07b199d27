#pragma once

#include "body/mesh_types.h"

// An axis-aligned box centred at the origin: 8 vertices, 12 triangles.
void CreateBoxMesh(VertexMatrix& vertices, FaceMatrix& faces, float sizeX, float sizeY, float sizeZ);
