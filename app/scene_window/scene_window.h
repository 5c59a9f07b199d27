#pragma once

// The program's 3D window: a GLFW window with an OpenGL 3.3 core context,
// surface meshes drawn shaded over a ground grid, a turntable camera on the
// mouse, and Dear ImGui on top for the program's own panels. One window per
// process; everything here runs on the thread that calls Init, except
// RequestClose.
//
// Typical use:
//     scene::GetOptions().title = "My Program";
//     scene::GetOptions().up = scene::UpDirection::Z;
//     if (!scene::Init()) return scene::kNoWindowExitCode;
//     scene::RegisterSurfaceMesh("box", vertices, faces);
//     scene::SetUserCallback([] { ImGui::Begin("Panel"); ImGui::End(); });
//     scene::Show();
//
// With Options::headless set, Init opens no window and needs no display:
// meshes, transforms and the camera are kept as usual, Dear ImGui runs
// without drawing, and Show calls the user callback a set number of times.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "scene_window/scene_camera.h"
#include "scene_window/surface_mesh.h"
#include "scene_window/window_settings.h"

namespace scene {

// What a program returns when the window cannot be opened.
constexpr int kNoWindowExitCode = 3;

enum class UpDirection { Y, Z };

// Read by Init; changes made after Init take effect at the next Init.
struct Options {
    std::string title = "Scene";
    // Samples per pixel for the 3D scene (multisampling); 1 turns it off.
    // A software GL driver always draws with 1 (see SceneSamples).
    int supersampling = 4;
    // The window's own "Scene" panel (mesh list); off when the program
    // brings all of its panels itself.
    bool ownPanels = true;
    // Wraps the user callback in an ImGui window of ours; off when the
    // callback opens its own windows.
    bool userCallbackWindow = true;
    UpDirection up = UpDirection::Y;
    // Size of a first run; later runs take the size and position kept in
    // the settings file.
    int windowWidth = 1280;
    int windowHeight = 720;
    // Kept in the working directory; empty keeps nothing.
    std::string settingsFile = ".polyscope.ini";
    // Upper bound on the frame rate, for displays that ignore the swap
    // interval (a virtual X server does); 0 lets frames run freely.
    double maxFramesPerSecond = 60.0;
    // No window and no GL at all, see above.
    bool headless = false;
    // Frames that Show runs in headless mode before it returns.
    int headlessFrames = 1;
};

Options& GetOptions();

// Opens the window (or the headless stand-in). On failure prints why on
// standard error, leaves nothing open and returns false. Calling it again
// while open does nothing and returns true.
bool Init();
bool IsInitialized();
bool IsHeadless();
// Keeps the window settings, closes the window and releases everything,
// meshes and the user callback included. Init may be called again after.
void Shutdown();

// Called once per frame inside the Dear ImGui frame, before the scene is
// drawn, so transforms set here show in the same frame.
void SetUserCallback(std::function<void()> callback);

// Runs frames until the window is closed (close button, SIGINT, SIGTERM,
// RequestClose) or maxFrames frames have run; in headless mode at most
// Options::headlessFrames. Returns the number of frames run. Once closed,
// further calls return 0 at once.
int Show(int maxFrames = std::numeric_limits<int>::max());
// Asks the loop to end after the current frame; safe from any thread.
void RequestClose();
bool IsClosing();

// Points the camera from eye at target. With fly the camera glides there
// over a fraction of a second; without, it jumps.
void LookAt(const glm::vec3& eye, const glm::vec3& target, bool fly = false);
const Camera& GetCamera();
glm::mat4 GetViewMatrix();
// For the current window's aspect ratio.
glm::mat4 GetProjectionMatrix();

// Samples per pixel the scene is drawn with: Options::supersampling as far
// as the GL driver allows, but 1 on a driver that rasterises on the CPU.
// 0 without a window.
int SceneSamples();
// The GL driver's GL_RENDERER text; empty without a window.
std::string RendererName();
// Frames drawn and shown since Init. Every frame on a hardware driver; on a
// software driver a frame that would look like the one on screen (same
// meshes, camera and panels) is not drawn again, except when the window
// system asks or a second has passed since the last one shown.
int PresentedFrames();

// Size of the window in screen coordinates, the units of Dear ImGui.
int WindowWidth();
int WindowHeight();

// The picture of the last frame: the scene and the last frame's ImGui
// panels, drawn again into the back buffer and read back. Rows go from top
// to bottom, 4 bytes (RGBA) per pixel, alpha always 255.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// False in headless mode, before Init, or when called inside a frame.
bool CaptureFrame(Image& image);
// CaptureFrame written as a PNG file; false after a message on standard
// error when there is no picture or the file cannot be written.
bool SaveScreenshot(const std::string& path);

}  // namespace scene
