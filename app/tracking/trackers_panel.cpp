#include "tracking/trackers_panel.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>

#include <imgui.h>

#include "body/euler_angles.h"

const char* const TrackersTableTitles[6] = {"Tracker", "Status", "Battery", "Fps", "Temper", "Yaw"};

static const PanelColour kActiveColour = {0.0f, 1.0f, 0.0f, 1.0f};
static const PanelColour kLostColour = {1.0f, 0.0f, 0.0f, 1.0f};
static const PanelColour kNoBatteryColour = {0.8f, 0.8f, 0.8f, 1.0f};
static const PanelColour kBatteryColour = {0.0f, 1.0f, 0.0f, 1.0f};

static const double kPi = 3.141592653589793;

// Converting a float that does not fit into int is undefined behaviour; a
// status is only ever filled by our own input code, but a garbage value must
// still not bring down the frame.
static int ToIntSaturated(double value) {
    if (!std::isfinite(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

static PanelCell PlainCell(std::string text) {
    PanelCell cell;
    cell.text = std::move(text);
    return cell;
}

static PanelCell ColouredCell(std::string text, const PanelColour& colour) {
    PanelCell cell;
    cell.text = std::move(text);
    cell.hasColour = true;
    cell.colour = colour;
    return cell;
}

TrackerRowReading ReadTrackerRow(int slotId, Tracker& tracker) {
    TrackerRowReading row;
    row.slotId = slotId;
    row.name = tracker.name;
    row.status = tracker.GetStatus();
    row.active = tracker.IsActive();
    row.fps = tracker.GetFps();
    OrientationSample sample;
    row.hasOrientation = tracker.GetLatestOrientation(sample);
    if (row.hasOrientation)
        row.orientation = sample.orientation;
    return row;
}

std::vector<PanelCell> TrackerRowCells(const TrackerRowReading& row) {
    std::vector<PanelCell> cells;
    cells.reserve(6);
    cells.push_back(PlainCell(row.name));
    cells.push_back(row.active ? ColouredCell("Active", kActiveColour) : ColouredCell("Lost", kLostColour));

    // The headset reports no battery; slot 0's status only ever carries what
    // stray id-0 datagrams put there.
    if (row.slotId == 0)
        cells.push_back(ColouredCell("---", kNoBatteryColour));
    else
        cells.push_back(ColouredCell(std::to_string(ToIntSaturated(std::trunc(row.status.battery))), kBatteryColour));

    cells.push_back(PlainCell(std::to_string(row.fps)));
    // std::round takes halves away from zero, unlike the default rounding mode.
    cells.push_back(PlainCell(std::to_string(ToIntSaturated(std::round(row.status.temperature)))));

    if (row.hasOrientation) {
        const double yawDegrees = QuaternionToEuler(row.orientation)(0) * 180.0 / kPi;
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.1f", yawDegrees);
        cells.push_back(PlainCell(buffer));
    }
    return cells;
}

static void RunHandler(const std::function<void()>& handler) {
    if (handler)
        handler();
}

static void DrawCell(const PanelCell& cell) {
    ImGui::TableNextColumn();
    // Through "%s": the texts hold no '%' today, but a tracker name comes
    // from configuration and must never be read as a format.
    if (cell.hasColour)
        ImGui::TextColored(ImVec4(cell.colour.r, cell.colour.g, cell.colour.b, cell.colour.a), "%s", cell.text.c_str());
    else
        ImGui::Text("%s", cell.text.c_str());
}

static void DrawStatusTable(const TrackerMap& trackers) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable("##table1", 6, flags, ImVec2(0.0f, 0.0f), 0.0f))
        return;

    // An ordinary row, not a header row: the titles are plain text.
    ImGui::TableNextRow(0, 0.0f);
    for (const char* title : TrackersTableTitles) {
        ImGui::TableNextColumn();
        ImGui::Text("%s", title);
    }

    for (const auto& [slotId, tracker] : trackers) {
        const TrackerRowReading reading = ReadTrackerRow(slotId, *tracker);
        ImGui::TableNextRow(0, 0.0f);
        for (const PanelCell& cell : TrackerRowCells(reading))
            DrawCell(cell);
    }

    ImGui::EndTable();
}

void DrawTrackersPanel(const TrackersPanelInputs& inputs, const TrackersPanelHandlers& handlers) {
    ImGui::PushID("TrackersUI");
    // Placed and sized every frame so the panel stays pinned to the top
    // right corner when the 3D window is resized; height 0 fits the contents.
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(inputs.windowWidth - 410), 10.0f), 0, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(400.0f, 0.0f), 0);
    ImGui::Begin("Trackers", nullptr, 0);

    if (ImGui::Button("Focus On Player"))
        RunHandler(handlers.focusOnPlayer);

    // The VR thread's controller gesture is a second way to press the
    // button; when both come together the action still runs once.
    bool tPoseTriggered = ImGui::Button("Set T-Pose");
    if (!tPoseTriggered)
        tPoseTriggered = inputs.tPoseRequested.load();
    if (tPoseTriggered)
        RunHandler(handlers.setTPose);

    ImGui::SameLine(0.0f, -1.0f);
    if (ImGui::Button("Set S-Pose"))
        RunHandler(handlers.setSPose);

    // Read after the two actions above, which may just have set them.
    if (inputs.tPoseSet && inputs.sPoseSet) {
        if (ImGui::Button("Calibrate")) {
            std::cout << "Calibrate ......\n";
            RunHandler(handlers.calibrate);
        }
    }

    // No clamp flag: typed entry (Ctrl+click) may go past the range on
    // purpose, dragging cannot.
    ImGui::SliderFloat("virtual hip offset", &inputs.virtualHipOffset, -0.2f, 0.2f, "%.2f", 0);
    ImGui::SliderFloat("virtual ankle offset", &inputs.virtualAnkleOffset, -0.2f, 0.2f, "%.2f", 0);

    DrawStatusTable(inputs.trackers);

    ImGui::End();
    ImGui::PopID();
}

std::string RootPositionLine(const Eigen::Vector3d& rootPosition) {
    std::ostringstream line;
    line << "root position:--------------------- " << rootPosition.transpose() << "\n";
    return line.str();
}

FocusView FocusOnPlayerView(const Eigen::Vector3d& rootPosition) {
    // 3 m in front along +x and 2 m up, looking at a point 1 m above the root.
    const Eigen::Vector3d location = rootPosition + Eigen::Vector3d(3.0, 0.0, 2.0);
    const Eigen::Vector3d target = rootPosition + Eigen::Vector3d(0.0, 0.0, 1.0);
    FocusView view;
    view.cameraLocation = location.cast<float>();
    view.target = target.cast<float>();
    return view;
}
