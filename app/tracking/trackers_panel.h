#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "tracking/tracker.h"

// The "Trackers" panel: camera focus, the three calibration buttons, the two
// virtual-tracker height sliders and one status row per tracker slot.
// Drawn on the main thread inside an ImGui frame, once per frame, as the
// last step of the server's frame callback.

struct PanelColour {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

// One table cell. Cells without a colour use the style's text colour.
struct PanelCell {
    std::string text;
    bool hasColour = false;
    PanelColour colour;
};

// Everything a status row shows, read from its tracker in one go so the
// cells can be worked out (and tested) without ImGui.
struct TrackerRowReading {
    int slotId = 0;
    std::string name;
    TrackerStatus status;
    bool active = false;
    int fps = 0;
    bool hasOrientation = false;
    Eigen::Quaterniond orientation = Eigen::Quaterniond(1.0, 0.0, 0.0, 0.0);
};

// Reads status, activity, rate and newest orientation, in that order: the
// rate is only meaningful after the activity test has run.
TrackerRowReading ReadTrackerRow(int slotId, Tracker& tracker);

// The cells of one row in column order: "Tracker", "Status", "Battery",
// "Fps", "Temper" and, only when the tracker has an orientation, "Yaw".
// A row without an orientation has five cells; the sixth column is then
// never entered.
std::vector<PanelCell> TrackerRowCells(const TrackerRowReading& row);

// The title row of the status table.
extern const char* const TrackersTableTitles[6];

// What the panel reads and edits. The flags are references because a
// handler run earlier in the same call changes them: "Calibrate" appears in
// the very frame in which the second snapshot is taken.
struct TrackersPanelInputs {
    int windowWidth;  // the 3D window's width; the panel pins itself to its right edge
    const bool& tPoseSet;
    const bool& sPoseSet;
    const std::atomic<bool>& tPoseRequested;  // raised by the VR polling thread
    float& virtualHipOffset;
    float& virtualAnkleOffset;
    const TrackerMap& trackers;
};

// Run at once, inside DrawTrackersPanel, in this order within a frame.
// Empty handlers are skipped.
struct TrackersPanelHandlers {
    std::function<void()> focusOnPlayer;  // prints RootPositionLine and moves the camera
    std::function<void()> setTPose;       // also runs for a raised tPoseRequested; must clear it
    std::function<void()> setSPose;
    std::function<void()> calibrate;      // the panel has already printed "Calibrate ......"
};

void DrawTrackersPanel(const TrackersPanelInputs& inputs, const TrackersPanelHandlers& handlers);

// "Focus On Player" helpers for the server's handler: the console line it
// prints for the root joint's position, and where the camera goes.
std::string RootPositionLine(const Eigen::Vector3d& rootPosition);

struct FocusView {
    Eigen::Vector3f cameraLocation;
    Eigen::Vector3f target;
};
FocusView FocusOnPlayerView(const Eigen::Vector3d& rootPosition);
