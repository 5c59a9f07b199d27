/*
 * Draws the 3D scene with OpenGL: a clear to the background colour, a ground grid of lines, then
 * flat-shaded surface meshes lit from the eye. Create links the two shader programs and uploads
 * the grid once. Each Draw first deletes GPU copies the mesh registry hands back, uploads every
 * mesh whose geometry version changed, and then renders, through a multisampled offscreen
 * framebuffer blitted to the default one when more than one sample is in use. The GL names of each
 * mesh's uploaded copy live on the SurfaceMesh itself. Destroy deletes and zeroes them, so a later
 * Create and Draw upload everything again.
 */
#include "scene_window/scene_renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "scene_window/software_renderer.h"
#include "scene_window/surface_mesh.h"
#include "scene_window/surface_mesh_registry.h"

namespace scene {

namespace {

const glm::vec3 kBackgroundColor(0.13f, 0.14f, 0.16f);
const glm::vec3 kGridMinorColor(0.22f, 0.23f, 0.26f);
const glm::vec3 kGridMajorColor(0.34f, 0.36f, 0.40f);
// With a spacing of 0.5 this gives 20 steps each way, so 41 lines run in each of the two
// directions.
constexpr float kGridHalfExtent = 10.0f;  // metres each way from the origin
constexpr float kGridSpacing = 0.5f;      // every second line, on whole metres, is brighter

// Light comes from the eye, so whatever the camera looks at straight on is
// shown in its full colour and turned-away faces darken.
constexpr float kAmbient = 0.25f;
// Ambient and diffuse add up to 1: a face seen straight on gets 0.25 + 0.75 = full colour, and a
// face seen edge-on gets 0.25.
constexpr float kDiffuse = 0.75f;

// Normals are taken to world space only, never by the view, because the fragment shader compares
// them with a world-space direction towards the eye.
const char* kMeshVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vNormal;
void main() {
    vNormal = uNormalMatrix * aNormal;
    gl_Position = uViewProjection * uModel * vec4(aPosition, 1.0);
}
)";

// A zero normal, as a degenerate triangle gets, counts as facing the eye and is drawn at full
// colour.
const char* kMeshFragmentShader = R"(#version 330 core
in vec3 vNormal;
uniform vec3 uColor;
uniform vec3 uTowardsEye;
uniform float uAmbient;
uniform float uDiffuse;
out vec4 fragColor;
void main() {
    float len = length(vNormal);
    // Both sides of a face are lit alike: meshes need not be closed or
    // consistently wound.
    float facing = len > 0.0 ? abs(dot(vNormal / len, uTowardsEye)) : 1.0;
    fragColor = vec4(uColor * (uAmbient + uDiffuse * facing), 1.0);
}
)";

// Grid vertices are already in world space, so this shader has no model matrix.
const char* kLineVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProjection;
void main() {
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

const char* kLineFragmentShader = R"(#version 330 core
uniform vec3 uColor;
out vec4 fragColor;
void main() {
    fragColor = vec4(uColor, 1.0);
}
)";

// Shaders and programs report a failed build alike, each through its own
// pair of calls: the status, then the log that says why.
template <typename GetParameter, typename GetLog>
bool WasBuilt(GLuint object, GLenum statusName, GetParameter getParameter, GetLog getLog, const char* failure,
              std::string& error) {
    GLint ok = GL_FALSE;
    getParameter(object, statusName, &ok);
    if (ok == GL_TRUE)
        return true;
    // The log is cut at 1023 characters, and the zeroed buffer keeps it terminated.
    char log[1024] = {};
    getLog(object, sizeof(log), nullptr, log);
    error = std::string(failure) + log;
    return false;
}

// Returns 0 on failure, which GL never hands out as a shader name, so callers test against 0;
// `error` then holds the log.
GLuint CompileShader(GLenum type, const char* source, std::string& error) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    if (!WasBuilt(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "shader compilation failed: ", error)) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint LinkProgram(const char* vertexSource, const char* fragmentSource, std::string& error) {
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexSource, error);
    if (vertex == 0)
        return 0;
    GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Shaders still attached are only marked for deletion and are freed with the program, so
    // deleting them here leaves the link intact.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (!WasBuilt(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "shader linking failed: ", error)) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Each line adds two vertices of three floats, six floats in all.
void PushGridLine(std::vector<float>& out, const glm::vec3& from, const glm::vec3& to) {
    out.insert(out.end(), {from.x, from.y, from.z, to.x, to.y, to.z});
}

// Each triangle gets its own three vertices carrying the face normal, for
// flat shading that shows the facets of the small bone and box shapes.
std::vector<float> BuildFlatVertices(const SurfaceMesh& mesh) {
    std::vector<float> out;
    // Each face needs 18 floats: three vertices, each with a position and a normal.
    out.reserve(mesh.GetFaceCount() * 18);
    for (std::size_t f = 0; f < mesh.GetFaceCount(); f++) {
        const glm::uvec3 face = mesh.GetFace(f);
        const glm::vec3 a = mesh.GetVertex(face.x);
        const glm::vec3 b = mesh.GetVertex(face.y);
        const glm::vec3 c = mesh.GetVertex(face.z);
        // The normal's sign follows the winding; that does not matter, because the fragment shader
        // lights both sides alike.
        glm::vec3 normal = glm::cross(b - a, c - a);
        const float length = glm::length(normal);
        // A zero-area triangle (length 0) or one whose length overflows or is NaN gets a zero
        // normal rather than an infinite or NaN one.
        normal = length > 0.0f && std::isfinite(length) ? normal / length : glm::vec3(0.0f);
        for (const glm::vec3& p : {a, b, c})
            out.insert(out.end(), {p.x, p.y, p.z, normal.x, normal.y, normal.z});
    }
    return out;
}

// Names of 0 are skipped, so copies never generated can be passed in.
void DeleteGpuCopy(unsigned int vertexArray, unsigned int vertexBuffer) {
    if (vertexBuffer != 0)
        glDeleteBuffers(1, &vertexBuffer);
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
}

}  // namespace

bool SceneRenderer::Create(int requestedSamples, const glm::vec3& up, std::string& error) {
    meshProgram = LinkProgram(kMeshVertexShader, kMeshFragmentShader, error);
    if (meshProgram == 0)
        return false;
    // On this failure Destroy also deletes the mesh program, and `error` keeps the link message.
    lineProgram = LinkProgram(kLineVertexShader, kLineFragmentShader, error);
    if (lineProgram == 0) {
        Destroy();
        return false;
    }

    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Example: 8 requested with a driver maximum of 4 gives 4; 0 or a negative request gives 1.
    samples = std::max(1, std::min(requestedSamples, static_cast<int>(maxSamples)));
    const GLubyte* rendererName = glGetString(GL_RENDERER);
    // If glGetString fails and returns null, the name stays empty.
    renderer = rendererName != nullptr ? reinterpret_cast<const char*>(rendererName) : "";
    // A driver that rasterises on the CPU spends most of an idle frame on
    // the extra samples (four of them took one and a half cores at 60
    // frames per second); there the scene is drawn with one.
    if (IsSoftwareRenderer(renderer))
        samples = 1;

    // The grid lies in the plane through the origin normal to up.
    const bool zUp = std::abs(up.z) > 0.5f;
    const glm::vec3 axisA(1.0f, 0.0f, 0.0f);
    // When up is mostly along Z the grid spans X and Y; otherwise, as with up (0,1,0), it spans X
    // and Z.
    const glm::vec3 axisB = zUp ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f);
    std::vector<float> minor;
    std::vector<float> major;
    const int steps = static_cast<int>(std::lround(kGridHalfExtent / kGridSpacing));
    for (int i = -steps; i <= steps; i++) {
        const float offset = static_cast<float>(i) * kGridSpacing;
        // Even steps fall on whole metres and are major. Steps -20 to 20 give 21 major and 20
        // minor steps, and each step adds 4 vertices, so there are 84 major and 80 minor vertices.
        // For negative odd i, i % 2 is -1, which still counts as minor.
        std::vector<float>& out = (i % 2 == 0) ? major : minor;
        PushGridLine(out, axisA * offset - axisB * kGridHalfExtent, axisA * offset + axisB * kGridHalfExtent);
        PushGridLine(out, axisB * offset - axisA * kGridHalfExtent, axisB * offset + axisA * kGridHalfExtent);
    }
    gridMinorVertexCount = static_cast<int>(minor.size() / 3);
    gridMajorVertexCount = static_cast<int>(major.size() / 3);
    // Minor vertices come first, so DrawGrid draws them from 0 and the major ones from
    // gridMinorVertexCount.
    std::vector<float> all = minor;
    all.insert(all.end(), major.begin(), major.end());

    glGenVertexArrays(1, &gridVertexArray);
    glGenBuffers(1, &gridVertexBuffer);
    glBindVertexArray(gridVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, gridVertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(float)), all.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void SceneRenderer::Destroy() {
    for (SurfaceMesh* mesh : GetSurfaceMeshes()) {
        DeleteGpuCopy(mesh->gpuVertexArray, mesh->gpuVertexBuffer);
        mesh->gpuVertexArray = 0;
        mesh->gpuVertexBuffer = 0;
        // Zeroing the version with the names makes UploadStaleMeshes treat the mesh as never
        // uploaded after a new Create.
        mesh->gpuGeometryVersion = 0;
        mesh->gpuVertexCount = 0;
    }
    // These are the copies of meshes the registry no longer holds; nothing else deletes them.
    for (const GpuMeshHandles& handles : TakeReleasedGpuHandles())
        DeleteGpuCopy(handles.vertexArray, handles.vertexBuffer);
    DestroyTarget();
    DeleteGpuCopy(gridVertexArray, gridVertexBuffer);
    gridVertexArray = 0;
    gridVertexBuffer = 0;
    if (meshProgram != 0)
        glDeleteProgram(meshProgram);
    if (lineProgram != 0)
        glDeleteProgram(lineProgram);
    meshProgram = 0;
    lineProgram = 0;
}

bool SceneRenderer::ResizeTarget(int width, int height) {
    // The target is rebuilt only when it is missing or the framebuffer size changed.
    if (targetFramebuffer != 0 && width == targetWidth && height == targetHeight)
        return true;
    DestroyTarget();
    glGenFramebuffers(1, &targetFramebuffer);
    glGenRenderbuffers(1, &targetColor);
    glGenRenderbuffers(1, &targetDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, targetColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, targetDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, targetColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, targetDepth);
    // A driver that refuses the sample count or format leaves the framebuffer incomplete; the
    // partial target is deleted and Draw falls back to one sample.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        DestroyTarget();
        return false;
    }
    // The size is recorded only on success; DestroyTarget resets it to 0, so a later call tries
    // again.
    targetWidth = width;
    targetHeight = height;
    return true;
}

void SceneRenderer::DestroyTarget() {
    if (targetFramebuffer != 0)
        glDeleteFramebuffers(1, &targetFramebuffer);
    if (targetColor != 0)
        glDeleteRenderbuffers(1, &targetColor);
    if (targetDepth != 0)
        glDeleteRenderbuffers(1, &targetDepth);
    targetFramebuffer = 0;
    targetColor = 0;
    targetDepth = 0;
    targetWidth = 0;
    targetHeight = 0;
}

void SceneRenderer::UploadStaleMeshes() {
    for (const GpuMeshHandles& handles : TakeReleasedGpuHandles())
        DeleteGpuCopy(handles.vertexArray, handles.vertexBuffer);

    for (SurfaceMesh* mesh : GetSurfaceMeshes()) {
        // A mesh is current only when it has a vertex array and its uploaded version matches its
        // geometry version.
        if (mesh->gpuVertexArray != 0 && mesh->gpuGeometryVersion == mesh->GetGeometryVersion())
            continue;
        // Names are generated once per mesh; a changed geometry only replaces the buffer contents
        // through glBufferData.
        if (mesh->gpuVertexArray == 0) {
            glGenVertexArrays(1, &mesh->gpuVertexArray);
            glGenBuffers(1, &mesh->gpuVertexBuffer);
        }
        const std::vector<float> vertices = BuildFlatVertices(*mesh);
        glBindVertexArray(mesh->gpuVertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->gpuVertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // The stride of six floats, with the normal at an offset of three, matches the layout
        // BuildFlatVertices writes and the shader's locations 0 and 1.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Three vertices per face; a mesh without faces gets 0 and is skipped in DrawMeshes.
        mesh->gpuVertexCount = static_cast<int>(vertices.size() / 6);
        mesh->gpuGeometryVersion = mesh->GetGeometryVersion();
    }
}

void SceneRenderer::Draw(int width, int height, const glm::mat4& view, const glm::mat4& projection,
                         const glm::vec3& viewDirection) {
    // A zero-sized framebuffer, as from a minimised window, draws nothing and uploads nothing.
    if (width <= 0 || height <= 0)
        return;
    UploadStaleMeshes();

    bool throughTarget = false;
    if (samples > 1) {
        throughTarget = ResizeTarget(width, height);
        if (!throughTarget)
            samples = 1;  // the driver refused the multisampled target: draw plainly from now on
    }

    glBindFramebuffer(GL_FRAMEBUFFER, throughTarget ? targetFramebuffer : 0);
    glViewport(0, 0, width, height);
    // Other drawing may leave scissor, blending or culling on. Culling stays off so that both
    // sides of faces appear, matching the two-sided lighting.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearColor(kBackgroundColor.r, kBackgroundColor.g, kBackgroundColor.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    DrawGrid(projection * view);
    DrawMeshes(view, projection, viewDirection);

    if (throughTarget) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targetFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Only colour is resolved; with equal source and destination sizes the multisample resolve
        // uses GL_NEAREST.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The default framebuffer is left bound with depth testing off, so whatever is drawn
    // afterwards is not hidden by the scene's depth.
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
    glBindVertexArray(0);
}

void SceneRenderer::DrawGrid(const glm::mat4& viewProjection) {
    glUseProgram(lineProgram);
    // Uniform locations are looked up by name on every draw.
    glUniformMatrix4fv(glGetUniformLocation(lineProgram, "uViewProjection"), 1, GL_FALSE,
                       glm::value_ptr(viewProjection));
    const GLint colorLocation = glGetUniformLocation(lineProgram, "uColor");
    glBindVertexArray(gridVertexArray);
    glUniform3fv(colorLocation, 1, glm::value_ptr(kGridMinorColor));
    // The two ranges are minor [0, minor count) and major [minor count, minor count + major
    // count), each drawn in its own colour.
    glDrawArrays(GL_LINES, 0, gridMinorVertexCount);
    glUniform3fv(colorLocation, 1, glm::value_ptr(kGridMajorColor));
    glDrawArrays(GL_LINES, gridMinorVertexCount, gridMajorVertexCount);
    glBindVertexArray(0);
}

void SceneRenderer::DrawMeshes(const glm::mat4& view, const glm::mat4& projection,
                               const glm::vec3& viewDirection) {
    glUseProgram(meshProgram);
    const glm::mat4 viewProjection = projection * view;
    glUniformMatrix4fv(glGetUniformLocation(meshProgram, "uViewProjection"), 1, GL_FALSE,
                       glm::value_ptr(viewProjection));
    // Negated because the light shines along the view towards the scene; the result is in world
    // space, like vNormal.
    const glm::vec3 towardsEye = -glm::normalize(viewDirection);
    glUniform3fv(glGetUniformLocation(meshProgram, "uTowardsEye"), 1, glm::value_ptr(towardsEye));
    glUniform1f(glGetUniformLocation(meshProgram, "uAmbient"), kAmbient);
    glUniform1f(glGetUniformLocation(meshProgram, "uDiffuse"), kDiffuse);
    const GLint modelLocation = glGetUniformLocation(meshProgram, "uModel");
    const GLint normalLocation = glGetUniformLocation(meshProgram, "uNormalMatrix");
    const GLint colorLocation = glGetUniformLocation(meshProgram, "uColor");

    for (SurfaceMesh* mesh : GetSurfaceMeshes()) {
        // Disabled meshes and meshes with nothing uploaded are skipped.
        if (!mesh->IsEnabled() || mesh->gpuVertexCount == 0)
            continue;
        const glm::mat4& model = mesh->GetTransform();
        // Only the upper-left 3x3 part, without translation, acts on normals.
        const glm::mat3 linear(model);
        // A flattened transform has no inverse; its own linear part still
        // keeps the normals pointing the right way for the lighting.
        const glm::mat3 normalMatrix =
            std::abs(glm::determinant(linear)) > 1e-12f ? glm::inverseTranspose(linear) : linear;
        glUniformMatrix4fv(modelLocation, 1, GL_FALSE, glm::value_ptr(model));
        glUniformMatrix3fv(normalLocation, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        glUniform3fv(colorLocation, 1, glm::value_ptr(mesh->GetColor()));
        glBindVertexArray(mesh->gpuVertexArray);
        glDrawArrays(GL_TRIANGLES, 0, mesh->gpuVertexCount);
    }
    glBindVertexArray(0);
}

}  // namespace scene
