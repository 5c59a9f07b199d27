#pragma once

#include <string>

#include "body/mesh_types.h"

// Reads vertex positions ("v") and triangles ("f", first three corners) from
// a Wavefront OBJ file; every other line is skipped. Returns false, with both
// matrices unchanged, when the file cannot be opened or read, or when a "v"
// line lacks three numbers, an "f" line lacks three corners, or a corner does
// not name a vertex read before it (OBJ indices count from 1; relative,
// negative indices are not supported).
bool LoadObjMesh(const std::string& path, VertexMatrix& vertices, FaceMatrix& faces);
