/*
 * Opens the window "3D", sets up depth testing and blending, and builds a view state with a mouse
 * handler for a display area laid out next to a 120-pixel "menu" panel of toggles. It then runs
 * frames until the window asks to quit, the Terminate toggle is set or Stop sets stopRequested.
 * Each frame clears, activates the display, reads the background colour, calls each Draw routine
 * whose toggle is on, finishes the frame and sleeps 5 ms. The Draw routines take their data
 * through the viewer's getters and locks, so other threads may keep handing data in while frames
 * run.
 */
#include "viewer/pango_viewer.h"

#include <GL/gl.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "console/console_text.h"
#include "debug_window/mouse_handler_3d.h"
#include "debug_window/render_state.h"
#include "debug_window/window.h"

#ifndef GL_PROGRAM_POINT_SIZE
#define GL_PROGRAM_POINT_SIZE 0x8642
#endif

void PangoViewer::RunFrames() {
    using debug_window::Attach;
    debug_window::Window window;
    std::string error;
    // On failure it returns before any OpenGL call, because no context was made current; nothing
    // is drawn.
    if (!window.Open("3D", width, height, error)) {
        WriteWhole(std::cerr, "PangoViewer: cannot open the window \"3D\" (", error,
                   "); the viewer's render thread ends\n");
        return;
    }
    // Depth testing lets nearer geometry hide farther geometry, blending lets colours with alpha
    // below 1 show through, and program point size lets a vertex program set point sizes.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_PROGRAM_POINT_SIZE);

    debug_window::RenderState renderState(
        debug_window::ProjectionMatrix(width, height, 600.0, 600.0, 500.0, 320.0, 0.1, 10000.0),
        debug_window::ModelViewLookAt(3.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0));
    debug_window::Handler3D handler(renderState, 0.01, 0.1);

    debug_window::View& display = window.CreateDisplay();
    display.SetBounds(Attach::Fraction(0.0), Attach::Fraction(1.0), Attach::Pix(120), Attach::Fraction(1.0),
                      -1.5625);
    display.SetHandler(&handler);

    debug_window::TogglePanel& panel = window.CreatePanel("menu");
    panel.SetBounds(Attach::Fraction(0.0), Attach::Fraction(1.0), Attach::Fraction(0.0), Attach::Pix(120));

    // Each toggle's value is read afresh every frame, so a click in the panel takes effect at the
    // next frame.
    const debug_window::Toggle& showAxis = panel.AddToggle("menu.Axis", true);
    const debug_window::Toggle& showGrid = panel.AddToggle("menu.Grid", true);
    const debug_window::Toggle& showCameras = panel.AddToggle("menu.CamPoses", true);
    const debug_window::Toggle& showTrajectory = panel.AddToggle("menu.Trajectory", true);
    const debug_window::Toggle& showBoxes = panel.AddToggle("menu.BBox3d", true);
    const debug_window::Toggle& showGoal = panel.AddToggle("menu.Goal", true);
    const debug_window::Toggle& terminate = panel.AddToggle("menu.Terminate", false);

    while (!window.ShouldQuit()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Activate must come before the Draw calls so that they draw into the display area with
        // renderState's view.
        display.Activate(renderState);
        // Takes effect at the next frame's clear.
        const Eigen::Vector4f background = BackgroundColor();
        glClearColor(background[0], background[1], background[2], background[3]);

        if (showAxis.value)
            DrawAxis();
        if (showGrid.value)
            DrawGrid();
        if (showCameras.value)
            DrawCameras();
        if (showTrajectory.value)
            DrawTrajectory();
        if (showBoxes.value)
            DrawBoxes();
        if (showGoal.value)
            DrawGoal();
        // The skeleton has no toggle and is drawn every frame.
        DrawSkeleton();

        window.FinishFrame();

        if (terminate.value || stopRequested.load()) {
            // Setting the flag also when the loop ends by the Terminate toggle makes StopRequested
            // report true afterwards, whichever way the loop was ended.
            stopRequested.exchange(true);
            break;
        }
        // The 5 ms pause after each frame holds the loop below 200 frames a second and leaves time
        // to the threads that hand data in.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The window closes as it goes out of scope here, rather than staying
    // on screen with nobody handling its events.
}
