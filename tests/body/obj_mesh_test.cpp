/*
 * Exercises LoadObjMesh by writing text to a file and loading it with stdout and stderr captured.
 * Each test then checks the returned flag, the messages and the two matrices. Load fills the
 * matrices with a -7 marker first, so a failed load that leaves them untouched shows as that
 * marker. The cases cover vertex and face parsing, lines the reader skips, the forms a face corner
 * may take, empty files, malformed content, and paths that cannot be opened or read.
 */
#include "body/obj_mesh.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

// Everything one load produced: the return flag, both matrices after the call, and whatever was
// printed to standard output and standard error.
struct Loaded {
    bool ok;
    VertexMatrix vertices;
    FaceMatrix faces;
    std::string out;
    std::string err;
};

// Starts from matrices filled with a marker so that "unchanged" is visible.
Loaded Load(const std::string& text) {
    // Every case reuses this one file name, and the failure messages checked below must include
    // it.
    const std::string path = "mesh.obj";
    WriteTextFile(path, text);
    Loaded result;
    result.vertices = VertexMatrix::Constant(2, 3, -7.0f);
    result.faces = FaceMatrix::Constant(1, 3, -7);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.ok = LoadObjMesh(path, result.vertices, result.faces);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

// Three vertices and no faces; cases append faces to it, so indices 1 to 3 are valid and 4 is past
// the end.
const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(ObjMesh, ReadsVerticesAndTheFirstTriangleOfEachFace) {
    const Loaded r = Load(std::string(kTriangle) + "f 1 2 3\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, "Done reading obj: 3 vertices, 1 faces\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.vertices.rows(), 3);
    EXPECT_EQ(r.vertices.row(1), Eigen::RowVector3f(1, 0, 0));
    EXPECT_EQ(r.vertices.row(2), Eigen::RowVector3f(0, 1, 0));
    ASSERT_EQ(r.faces.rows(), 1);
    // OBJ indices count from 1 but are stored from 0, so "f 1 2 3" becomes 0, 1, 2.
    EXPECT_EQ(r.faces.row(0), Eigen::RowVector3i(0, 1, 2));
}

// The first vertex keeps only its first three numbers, even with leading spaces, a tab, an
// exponent and a CRLF ending. Object, material, normal, texture and smoothing lines are skipped,
// as are blank lines. A corner with slashes takes the index before its first slash.
TEST(ObjMesh, CornerFormsAndSkippedLines) {
    const Loaded r = Load(
        "# a comment\n"
        "o Body\n"
        "mtllib body.mtl\n"
        "  v  -1.5e-1\t2.5 3 1.0 0.2 0.2\r\n"
        "\n"
        "v 1 0 0\n"
        "   \t \n"
        "v 0 1 0\n"
        "v 0 0 1\n"
        "vn 0 0 1\n"
        "vt 0.5 0.5\n"
        "usemtl Mat\n"
        "f 1/1/1 2/2/2 3/3/3\n"
        "f 1//1 2//2 4//3\r\n"
        "f 4 3 2 1\n"
        "f 2abc 3 4\n"
        "s off\n"
        "f +1 3/9 4");  // no line end on the last line
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out, "Done reading obj: 4 vertices, 5 faces\n");
    ASSERT_EQ(r.vertices.rows(), 4);
    EXPECT_EQ(r.vertices.row(0), Eigen::RowVector3f(-0.15f, 2.5f, 3.0f));
    ASSERT_EQ(r.faces.rows(), 5);
    EXPECT_EQ(r.faces.row(0), Eigen::RowVector3i(0, 1, 2));
    EXPECT_EQ(r.faces.row(1), Eigen::RowVector3i(0, 1, 3));
    // The four-corner face keeps only its first three corners: 4 3 2 becomes 3, 2, 1.
    EXPECT_EQ(r.faces.row(2), Eigen::RowVector3i(3, 2, 1));
    // "2abc" reads as its leading digits, 2, which becomes 1.
    EXPECT_EQ(r.faces.row(3), Eigen::RowVector3i(1, 2, 3));
    // "+1 3/9 4" gives 0, 2, 3, and the last line is read although it has no line end.
    EXPECT_EQ(r.faces.row(4), Eigen::RowVector3i(0, 2, 3));
}

TEST(ObjMesh, EmptyFilesGiveEmptyMatrices) {
    // The second text holds only a comment and a normal, which add neither vertices nor faces.
    for (const char* text : {"", "# nothing here\nvn 0 0 1\n"}) {
        const Loaded r = Load(text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.out, "Done reading obj: 0 vertices, 0 faces\n");
        EXPECT_EQ(r.vertices.rows(), 0);
        EXPECT_EQ(r.faces.rows(), 0);
    }
}

// Anything that would hand the renderer bad indices or made-up coordinates
// fails the whole load and leaves the caller's matrices as they were.
TEST(ObjMesh, BadContentFailsWithMatricesUnchanged) {
    const std::string t = kTriangle;
    // A face index is checked against the vertices read so far, so a face naming a vertex defined
    // on a later line fails. An index too large for an int fails whether or not it fits a long.
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"index zero", t + "f 0 1 2\n"},
        {"negative index", t + "f -1 -2 -3\n"},
        {"index past the vertices", t + "f 1 2 4\n"},
        {"vertex defined later", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n"},
        {"index overflows int", t + "f 1 2 4294967298\n"},
        {"index overflows long", t + "f 1 2 99999999999999999999999\n"},
        {"face with two corners", t + "f 1 2\n"},
        {"face word alone", t + "f\n"},
        {"corner without number", t + "f /3 1 2\n"},
        {"corner a word", t + "f x 1 2\n"},
        {"vertex with two numbers", "v 1 2\n" + t},
        {"vertex with words", t + "v a b c\n"},
        {"vertex out of float range", t + "v 1e60 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Loaded r = Load(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, "");
        // Nothing goes to stdout on failure, and the stderr message names the file and a line.
        EXPECT_NE(r.err.find("failed to read obj: mesh.obj line "), std::string::npos) << r.err;
        EXPECT_EQ(r.vertices, VertexMatrix::Constant(2, 3, -7.0f));
        EXPECT_EQ(r.faces, FaceMatrix::Constant(1, 3, -7));
    }
}

// A folder opens but cannot be read, and a pipe without a writer would hold
// the open for ever: both fail like a missing file, leaving the mesh.
TEST(ObjMesh, UnopenableAndUnreadablePathsFail) {
    ASSERT_TRUE(MakeFolder("folder.obj"));
    ASSERT_TRUE(MakePipe("pipe.obj"));
    // A missing file, a folder and a pipe all give the same open-failure message and keep the
    // matrices.
    for (const char* path : {"missing.obj", "folder.obj", "pipe.obj"}) {
        SCOPED_TRACE(path);
        VertexMatrix vertices = VertexMatrix::Constant(1, 3, 5.0f);
        FaceMatrix faces = FaceMatrix::Constant(1, 3, 5);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadObjMesh(path, vertices, faces));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("failed to open file: ") + path + "\n");
        EXPECT_EQ(vertices, VertexMatrix::Constant(1, 3, 5.0f));
        EXPECT_EQ(faces, FaceMatrix::Constant(1, 3, 5));
    }
}

}  // namespace
