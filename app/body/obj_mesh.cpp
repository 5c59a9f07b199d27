#include "body/obj_mesh.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "console/console_text.h"
#include "files/input_file.h"

static bool ReportBadLine(const std::string& path, size_t lineNumber, const char* reason) {
    WriteWholeFlushed(std::cerr, "failed to read obj: ", path, " line ", lineNumber, ": ", reason, "\n");
    return false;
}

// The vertex index of a corner word: its text before the first '/', read as
// a base-10 integer with optional sign; characters after the digits are
// ignored (7abc is 7). Texture and normal indices are never read.
static bool ParseCornerIndex(const std::string& word, long& index) {
    const std::string text = word.substr(0, word.find('/'));
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    index = value;
    return true;
}

bool LoadObjMesh(const std::string& path, VertexMatrix& vertices, FaceMatrix& faces) {
    // A folder opens but cannot be read; it fails like a missing file.
    std::string text;
    if (!ReadRegularFile(path, text)) {
        WriteWholeFlushed(std::cerr, "failed to open file: ", path, "\n");
        return false;
    }
    std::istringstream file(text);

    // Gathered first and copied once at the end, so a failure on any line
    // leaves the caller's matrices untouched.
    std::vector<float> coordinates;
    std::vector<int> indices;
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(file, line)) {
        lineNumber++;
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;

        if (first == "v") {
            float xyz[3];
            if (!(words >> xyz[0] >> xyz[1] >> xyz[2]))
                return ReportBadLine(path, lineNumber, "a vertex needs three numbers");
            coordinates.insert(coordinates.end(), xyz, xyz + 3);
        } else if (first == "f") {
            const long vertexCount = static_cast<long>(coordinates.size() / 3);
            int corners[3];
            for (int& corner : corners) {
                std::string word;
                if (!(words >> word))
                    return ReportBadLine(path, lineNumber, "a face needs three corners");
                long index = 0;
                if (!ParseCornerIndex(word, index))
                    return ReportBadLine(path, lineNumber, "a face corner is not a vertex number");
                // Out-of-range indices would reach the renderer as reads
                // past the vertex buffer.
                if (index < 1 || index > vertexCount)
                    return ReportBadLine(path, lineNumber, "a face corner names no vertex read before it");
                corner = static_cast<int>(index - 1);
            }
            indices.insert(indices.end(), corners, corners + 3);
        }
    }

    const Eigen::Index n = static_cast<Eigen::Index>(coordinates.size() / 3);
    const Eigen::Index m = static_cast<Eigen::Index>(indices.size() / 3);
    vertices.resize(n, 3);
    for (Eigen::Index i = 0; i < n; i++)
        vertices.row(i) << coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2];
    faces.resize(m, 3);
    for (Eigen::Index j = 0; j < m; j++)
        faces.row(j) << indices[3 * j], indices[3 * j + 1], indices[3 * j + 2];

    WriteWhole(std::cout, "Done reading obj: ", n, " vertices, ", m, " faces\n");
    return true;
}
