#include "scene_window/scene_window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include "console/console_text.h"
#include "scene_window/close_signals.h"
#include "scene_window/frame_signature.h"
#include "scene_window/scene_renderer.h"
#include "scene_window/software_renderer.h"

namespace scene {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFlyDuration = 0.4;          // seconds for a LookAt with fly
constexpr float kOrbitRadiansPerPixel = 0.005f;
constexpr float kZoomPerWheelStep = 0.9f;
// Even an unchanged picture is drawn again this often, so that whatever
// the window system lost without saying is restored.
constexpr double kUnchangedRedrawSeconds = 1.0;

struct WindowState {
    bool initialized = false;
    bool headless = false;
    GLFWwindow* window = nullptr;
    bool glfwStarted = false;  // for the rest of the process, see ReleaseEverything
    bool imguiStarted = false;
    bool imguiGlfwStarted = false;
    bool imguiOpenGlStarted = false;
    SceneRenderer renderer;
    bool rendererCreated = false;
    WindowSettings settings;

    Camera camera;
    bool flying = false;
    glm::vec3 flyFromEye = glm::vec3(0.0f);
    glm::vec3 flyFromTarget = glm::vec3(0.0f);
    glm::vec3 flyToEye = glm::vec3(0.0f);
    glm::vec3 flyToTarget = glm::vec3(0.0f);
    Clock::time_point flyStart;

    std::function<void()> userCallback;
    std::atomic<bool> closeRequested{false};
    bool closed = false;
    bool insideFrame = false;
    Clock::time_point lastFrameEnd;
    std::string lastGlfwError;

    // On a software GL driver a frame that would look like the one on
    // screen is not drawn again (see RunWindowFrame).
    bool skipUnchangedFrames = false;
    std::vector<std::uint8_t> shownSignature;
    std::vector<std::uint8_t> frameSignature;
    std::vector<SurfaceMesh*> signatureMeshes;
    bool refreshNeeded = true;
    Clock::time_point lastPresent;
    int presentedFrames = 0;
};

Options& TheOptions() {
    static Options options;
    return options;
}

WindowState& State() {
    static WindowState state;
    return state;
}

// The window system lost (part of) the picture, e.g. when another window
// uncovered it.
void OnWindowRefresh(GLFWwindow*) {
    State().refreshNeeded = true;
}

void OnGlfwError(int code, const char* description) {
    State().lastGlfwError = description != nullptr ? description : ("GLFW error " + std::to_string(code));
}

glm::vec3 UpVector(UpDirection up) {
    return up == UpDirection::Z ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
}

void SaveSettingsNow() {
    WindowState& state = State();
    if (state.window == nullptr)
        return;
    glfwGetWindowSize(state.window, &state.settings.width, &state.settings.height);
    glfwGetWindowPos(state.window, &state.settings.positionX, &state.settings.positionY);
    state.settings.hasPosition = true;
    const std::string& path = TheOptions().settingsFile;
    if (!path.empty() && !SaveWindowSettings(path, state.settings))
        WriteWhole(std::cerr, "Cannot write the window settings file ", path, "\n");
}

// Undoes whatever part of Init has been done, in reverse order.
void ReleaseEverything() {
    WindowState& state = State();
    if (state.window != nullptr)
        glfwMakeContextCurrent(state.window);
    if (state.rendererCreated)
        state.renderer.Destroy();
    state.rendererCreated = false;
    if (state.imguiOpenGlStarted)
        ImGui_ImplOpenGL3_Shutdown();
    state.imguiOpenGlStarted = false;
    if (state.imguiGlfwStarted)
        ImGui_ImplGlfw_Shutdown();
    state.imguiGlfwStarted = false;
    if (state.imguiStarted)
        ImGui::DestroyContext();
    state.imguiStarted = false;
    if (state.window != nullptr)
        glfwDestroyWindow(state.window);
    state.window = nullptr;
    // GLFW itself stays initialised until the process ends. Terminating it
    // closes the X connection, which unloads the GL driver; the driver's
    // own small leaks then turn up as unattributable leaks under the leak
    // checker. A later Init reuses the connection.
    RestoreCloseSignalHandlers();
    state.initialized = false;
    state.headless = false;
}

bool FailInit(const std::string& reason) {
    WriteWhole(std::cerr, "Cannot open the 3D window: ", reason, "\n");
    ReleaseEverything();
    return false;
}

void StartImGui() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    State().imguiStarted = true;
    ImGuiIO& io = ImGui::GetIO();
    // The window keeps its own settings file; no stray "imgui.ini".
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
}

bool InitHeadless() {
    WindowState& state = State();
    StartImGui();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(state.settings.width), static_cast<float>(state.settings.height));
    // Dear ImGui refuses to start a frame before its font atlas is built;
    // without a renderer nobody else builds it.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    state.headless = true;
    return true;
}

bool InitWindow() {
    WindowState& state = State();
    const Options& options = TheOptions();
    state.lastGlfwError.clear();
    glfwSetErrorCallback(OnGlfwError);
    if (!state.glfwStarted) {
        if (glfwInit() != GLFW_TRUE)
            return FailInit(state.lastGlfwError.empty() ? "no display" : state.lastGlfwError);
        state.glfwStarted = true;
    }

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    // The scene is multisampled in its own target; the window needs none.
    glfwWindowHint(GLFW_SAMPLES, 0);
    // Hidden until placed, so it does not jump on screen.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    state.window = glfwCreateWindow(state.settings.width, state.settings.height, options.title.c_str(), nullptr,
                                    nullptr);
    if (state.window == nullptr)
        return FailInit(state.lastGlfwError.empty() ? "window creation failed" : state.lastGlfwError);
    if (state.settings.hasPosition)
        glfwSetWindowPos(state.window, state.settings.positionX, state.settings.positionY);
    glfwMakeContextCurrent(state.window);
    glfwSwapInterval(1);

    glewExperimental = GL_TRUE;
    const GLenum glewResult = glewInit();
    if (glewResult != GLEW_OK)
        return FailInit(std::string("OpenGL functions could not be loaded: ") +
                        reinterpret_cast<const char*>(glewGetErrorString(glewResult)));
    // GLEW asks the core context for extensions the old way, which leaves
    // a harmless error behind.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!GLEW_VERSION_3_3)
        return FailInit("OpenGL 3.3 is not available");

    std::string error;
    if (!state.renderer.Create(options.supersampling, UpVector(options.up), error))
        return FailInit(error);
    state.rendererCreated = true;
    state.skipUnchangedFrames = IsSoftwareRenderer(state.renderer.GetRendererName());
    state.shownSignature.clear();
    state.refreshNeeded = true;
    state.presentedFrames = 0;
    glfwSetWindowRefreshCallback(state.window, OnWindowRefresh);

    StartImGui();
    if (!ImGui_ImplGlfw_InitForOpenGL(state.window, true))
        return FailInit("the ImGui GLFW back end did not start");
    state.imguiGlfwStarted = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330"))
        return FailInit("the ImGui OpenGL back end did not start");
    state.imguiOpenGlStarted = true;

    glfwShowWindow(state.window);
    return true;
}

bool ShouldClose() {
    WindowState& state = State();
    if (state.closeRequested.load() || IsCloseSignalPending())
        return true;
    return state.window != nullptr && glfwWindowShouldClose(state.window);
}

void CloseWindow() {
    WindowState& state = State();
    state.closed = true;
    if (state.window != nullptr) {
        glfwSetWindowShouldClose(state.window, GLFW_TRUE);
        SaveSettingsNow();
        // The program may take a moment to wind down after the loop; the
        // window should go at once, as the user asked.
        glfwHideWindow(state.window);
    }
    ClearCloseSignal();
}

void UpdateFly() {
    WindowState& state = State();
    if (!state.flying)
        return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - state.flyStart).count();
    if (elapsed >= kFlyDuration) {
        state.camera.LookAt(state.flyToEye, state.flyToTarget);
        state.flying = false;
        return;
    }
    const float t = static_cast<float>(elapsed / kFlyDuration);
    const float eased = t * t * (3.0f - 2.0f * t);
    state.camera.LookAt(glm::mix(state.flyFromEye, state.flyToEye, eased),
                        glm::mix(state.flyFromTarget, state.flyToTarget, eased));
}

void HandleCameraInput() {
    WindowState& state = State();
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantCaptureMouse)
        return;
    const float dx = io.MouseDelta.x;
    const float dy = io.MouseDelta.y;
    const bool moved = dx != 0.0f || dy != 0.0f;
    const bool panning = io.MouseDown[1] || io.MouseDown[2] || (io.MouseDown[0] && io.KeyShift);
    if (moved && panning) {
        // Drag the scene by the mouse: at the target's depth one pixel is
        // this many metres.
        const float height = std::max(io.DisplaySize.y, 1.0f);
        const float metresPerPixel =
            2.0f * state.camera.GetDistance() * std::tan(glm::radians(kFieldOfViewDegrees) * 0.5f) / height;
        state.camera.Pan(-dx * metresPerPixel, dy * metresPerPixel);
        state.flying = false;
    } else if (moved && io.MouseDown[0]) {
        state.camera.Orbit(-dx * kOrbitRadiansPerPixel, dy * kOrbitRadiansPerPixel);
        state.flying = false;
    }
    if (io.MouseWheel != 0.0f) {
        state.camera.Zoom(std::pow(kZoomPerWheelStep, io.MouseWheel));
        state.flying = false;
    }
}

void DrawOwnPanels() {
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(260.0f, 0.0f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Scene");
    ImGui::Text("%.1f frames per second", static_cast<double>(ImGui::GetIO().Framerate));
    for (SurfaceMesh* mesh : GetSurfaceMeshes()) {
        bool enabled = mesh->IsEnabled();
        if (ImGui::Checkbox(mesh->GetName().c_str(), &enabled))
            mesh->SetEnabled(enabled);
    }
    ImGui::End();
}

void RunUserCode() {
    WindowState& state = State();
    const Options& options = TheOptions();
    state.insideFrame = true;
    if (options.ownPanels)
        DrawOwnPanels();
    if (state.userCallback) {
        if (options.userCallbackWindow) {
            ImGui::Begin("Controls");
            state.userCallback();
            ImGui::End();
        } else {
            state.userCallback();
        }
    }
    state.insideFrame = false;
}

void RunHeadlessFrame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    RunUserCode();
    ImGui::Render();
}

void DrawScene() {
    WindowState& state = State();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(state.window, &width, &height);
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    const glm::vec3 viewDirection = state.camera.GetTarget() - state.camera.GetEye();
    state.renderer.Draw(width, height, state.camera.GetViewMatrix(), state.camera.GetProjectionMatrix(aspect),
                        glm::length(viewDirection) > 0.0f ? viewDirection : -state.camera.GetUp());
}

void WaitForNextFrame() {
    WindowState& state = State();
    const double maxFps = TheOptions().maxFramesPerSecond;
    if (maxFps > 0.0) {
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / maxFps));
        const Clock::time_point next = state.lastFrameEnd + period;
        if (Clock::now() < next)
            std::this_thread::sleep_until(next);
    }
    state.lastFrameEnd = Clock::now();
}

// On a driver that rasterises on the CPU, drawing and showing a frame costs
// far more than the rest of it; an idle program would spend a good part of a
// core drawing the same picture sixty times a second. A frame whose meshes,
// camera and panels are those on screen is therefore not drawn again, except
// when the window system asks or a second has passed. Hardware drivers draw
// every frame as before.
bool FrameLooksAsShown() {
    WindowState& state = State();
    if (!state.skipUnchangedFrames)
        return false;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(state.window, &width, &height);
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    GetSurfaceMeshes(state.signatureMeshes);
    FrameSignature(width, height, state.camera.GetViewMatrix(), state.camera.GetProjectionMatrix(aspect),
                   state.signatureMeshes, ImGui::GetDrawData(), state.frameSignature);
    const double sinceShown = std::chrono::duration<double>(Clock::now() - state.lastPresent).count();
    return !state.refreshNeeded && sinceShown < kUnchangedRedrawSeconds &&
           state.frameSignature == state.shownSignature;
}

void RunWindowFrame() {
    WindowState& state = State();
    UpdateFly();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    HandleCameraInput();
    RunUserCode();
    ImGui::Render();

    if (!FrameLooksAsShown()) {
        glfwMakeContextCurrent(state.window);
        DrawScene();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(state.window);
        // Drawing uploads new meshes, which shows in their signature; keep
        // the one of the picture as it now is.
        if (state.skipUnchangedFrames)
            FrameLooksAsShown();
        state.shownSignature.swap(state.frameSignature);
        state.refreshNeeded = false;
        state.lastPresent = Clock::now();
        state.presentedFrames++;
    }
    WaitForNextFrame();
}

// The open window's size; without one, the size it would open with.
glm::ivec2 CurrentWindowSize() {
    WindowState& state = State();
    glm::ivec2 size(0, 0);
    if (state.window != nullptr)
        glfwGetWindowSize(state.window, &size.x, &size.y);
    else if (state.initialized)
        size = glm::ivec2(state.settings.width, state.settings.height);
    else
        size = glm::ivec2(TheOptions().windowWidth, TheOptions().windowHeight);
    return size;
}

}  // namespace

Options& GetOptions() {
    return TheOptions();
}

bool Init() {
    WindowState& state = State();
    if (state.initialized)
        return true;
    const Options& options = TheOptions();

    state.closed = false;
    state.closeRequested.store(false);
    state.flying = false;
    state.settings = WindowSettings();
    state.settings.width = std::max(options.windowWidth, 1);
    state.settings.height = std::max(options.windowHeight, 1);
    if (!options.headless && !options.settingsFile.empty())
        LoadWindowSettings(options.settingsFile, state.settings);
    state.camera.SetUp(UpVector(options.up));

    const bool started = options.headless ? InitHeadless() : InitWindow();
    if (!started)
        return false;
    InstallCloseSignalHandlers();
    state.lastFrameEnd = Clock::now();
    state.initialized = true;
    return true;
}

bool IsInitialized() {
    return State().initialized;
}

bool IsHeadless() {
    return State().initialized && State().headless;
}

void Shutdown() {
    WindowState& state = State();
    if (state.insideFrame) {
        // Tearing the window down under the frame that is being built would
        // pull the GL context and ImGui away from the code still using them.
        std::cerr << "scene::Shutdown called inside a frame; closing after it instead\n";
        RequestClose();
        return;
    }
    if (state.initialized && !state.headless && !state.closed)
        SaveSettingsNow();
    ReleaseEverything();
    RemoveAllSurfaceMeshes();
    state.userCallback = nullptr;
    state.closed = false;
    state.closeRequested.store(false);
    state.flying = false;
    state.camera = Camera();
}

void SetUserCallback(std::function<void()> callback) {
    State().userCallback = std::move(callback);
}

int Show(int maxFrames) {
    WindowState& state = State();
    if (!state.initialized) {
        std::cerr << "scene::Show called before scene::Init\n";
        return 0;
    }
    if (state.insideFrame || state.closed)
        return 0;
    const int limit = state.headless ? std::min(maxFrames, TheOptions().headlessFrames) : maxFrames;
    int frames = 0;
    while (true) {
        if (state.window != nullptr)
            glfwPollEvents();
        if (ShouldClose() || frames >= limit)
            break;
        if (state.headless)
            RunHeadlessFrame();
        else
            RunWindowFrame();
        frames++;
    }
    if (ShouldClose())
        CloseWindow();
    return frames;
}

void RequestClose() {
    State().closeRequested.store(true);
}

bool IsClosing() {
    return State().closed || ShouldClose();
}

void LookAt(const glm::vec3& eye, const glm::vec3& target, bool fly) {
    WindowState& state = State();
    if (!fly || state.headless || !state.initialized) {
        state.flying = false;
        state.camera.LookAt(eye, target);
        return;
    }
    state.flying = true;
    state.flyFromEye = state.camera.GetEye();
    state.flyFromTarget = state.camera.GetTarget();
    state.flyToEye = eye;
    state.flyToTarget = target;
    state.flyStart = Clock::now();
}

const Camera& GetCamera() {
    return State().camera;
}

glm::mat4 GetViewMatrix() {
    return State().camera.GetViewMatrix();
}

glm::mat4 GetProjectionMatrix() {
    WindowState& state = State();
    int width = state.settings.width;
    int height = state.settings.height;
    if (state.window != nullptr)
        glfwGetFramebufferSize(state.window, &width, &height);
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    return state.camera.GetProjectionMatrix(aspect);
}

int PresentedFrames() {
    return State().presentedFrames;
}

int SceneSamples() {
    WindowState& state = State();
    return state.rendererCreated ? state.renderer.GetSamples() : 0;
}

std::string RendererName() {
    WindowState& state = State();
    return state.rendererCreated ? state.renderer.GetRendererName() : std::string();
}

int WindowWidth() {
    return CurrentWindowSize().x;
}

int WindowHeight() {
    return CurrentWindowSize().y;
}

bool CaptureFrame(Image& image) {
    WindowState& state = State();
    if (!state.initialized || state.window == nullptr || state.insideFrame)
        return false;
    glfwMakeContextCurrent(state.window);
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(state.window, &width, &height);
    if (width <= 0 || height <= 0)
        return false;
    DrawScene();
    if (ImDrawData* drawData = ImGui::GetDrawData())
        ImGui_ImplOpenGL3_RenderDrawData(drawData);

    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());

    image.width = width;
    image.height = height;
    image.rgba.resize(bottomUp.size());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; y++) {
        std::memcpy(&image.rgba[static_cast<std::size_t>(y) * rowBytes],
                    &bottomUp[static_cast<std::size_t>(height - 1 - y) * rowBytes], rowBytes);
    }
    // Blended panels leave partial alpha in the back buffer; a picture of
    // the window is opaque.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return true;
}

bool SaveScreenshot(const std::string& path) {
    Image image;
    if (!CaptureFrame(image)) {
        WriteWhole(std::cerr, "No picture to save to ", path, ": the window is not open or a frame is being built\n");
        return false;
    }
    if (stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) == 0) {
        WriteWhole(std::cerr, "Cannot write the screenshot ", path, "\n");
        return false;
    }
    return true;
}

}  // namespace scene
