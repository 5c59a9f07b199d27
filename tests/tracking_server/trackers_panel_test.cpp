/*
 * Tests the trackers panel at two levels: the pure helpers that build table cells and the focus
 * view are checked against tables of expected values, and the drawn Dear ImGui window is driven
 * without a real window by a fixture that feeds mouse and key input frame by frame. The fixture
 * reads back what was drawn by matching each draw-list vertex's texture coordinates to a
 * font-atlas glyph, then joining glyphs into texts by line, colour and pen position. Tests set the
 * test clock before pushing samples, so rate windows and lost states come out the same every run.
 * Every UI test calls Settle before clicking or reading. The handlers only append to `events`, so
 * tests can assert which actions ran and in what order.
 */
#include "tracking_server/trackers_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tracking/clock.h"
#include "tracking/tracker.h"
#include "tracking/tracker_slots.h"

namespace {

// Used to build yaw, pitch and roll angles in radians for YawPitchRoll.
const double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Cell contents, without ImGui.

enum class Shade { Default, Green, Red, Grey };

// One expected column of a row: its exact text and which of the four colours the cell must carry.
struct ExpectedCell {
    std::string text;
    Shade shade;
};

// Composes Z, then Y, then X rotations, so the first argument is a turn about the vertical Z axis.
// The cases expect the panel to read back only that angle, for example pi/2 as "90.0".
Eigen::Quaterniond YawPitchRoll(double yaw, double pitch, double roll) {
    return Eigen::Quaterniond(Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) *
                              Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
                              Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()));
}

// Voltage is fixed at 3.3 and the orientation is left untouched, so only rows wrapped in
// WithOrientation are expected to carry a yaw column.
TrackerRowReading Reading(int slotId, const char* name, bool active, int fps, float battery, float temperature) {
    TrackerRowReading row;
    row.slotId = slotId;
    row.name = name;
    row.active = active;
    row.fps = fps;
    row.status.voltage = 3.3f;
    row.status.battery = battery;
    row.status.temperature = temperature;
    return row;
}

// Takes the row by value and returns the changed copy, so it can wrap a Reading call inside a case
// initialiser.
TrackerRowReading WithOrientation(TrackerRowReading row, const Eigen::Quaterniond& orientation) {
    row.hasOrientation = true;
    row.orientation = orientation;
    return row;
}

// Compares floats exactly, so the panel must use these literal colour values with full alpha.
// Default means the cell has no colour at all, not that it is white.
bool ShadeMatches(const PanelCell& cell, Shade shade) {
    auto is = [&](float r, float g, float b) {
        return cell.hasColour && cell.colour.r == r && cell.colour.g == g && cell.colour.b == b && cell.colour.a == 1.0f;
    };
    switch (shade) {
    case Shade::Default: return !cell.hasColour;
    case Shade::Green: return is(0.0f, 1.0f, 0.0f);
    case Shade::Red: return is(1.0f, 0.0f, 0.0f);
    case Shade::Grey: return is(0.8f, 0.8f, 0.8f);
    }
    // Reached only for a Shade value outside the four enumerators, which counts as a mismatch.
    return false;
}

// One table case: a label shown through SCOPED_TRACE on failure, the input reading, and every
// expected cell in column order.
struct CellCase {
    const char* what;
    TrackerRowReading row;
    std::vector<ExpectedCell> cells;
};

TEST(TrackerRowCells, ShowsEachColumnAsTheTrackerStands) {
    // The NaN battery and infinite temperature feed the last case, which expects both to print as
    // "0" rather than as an out-of-range integer.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<CellCase> cases = {
        {"active body tracker, half a degree rounds up, quarter turn",
         WithOrientation(Reading(3, "Waist", true, 8, 100.0f, 25.5f), YawPitchRoll(kPi / 2, 0, 0)),
         {{"Waist", Shade::Default}, {"Active", Shade::Green}, {"100", Shade::Green}, {"8", Shade::Default}, {"26", Shade::Default}, {"90.0", Shade::Default}}},
        {"below the half rounds down, half turn the other way",
         WithOrientation(Reading(10, "Chest", true, 120, 100.0f, 25.4f), YawPitchRoll(-kPi, 0, 0)),
         {{"Chest", Shade::Default}, {"Active", Shade::Green}, {"100", Shade::Green}, {"120", Shade::Default}, {"25", Shade::Default}, {"-180.0", Shade::Default}}},
        {"negative half rounds away from zero, battery truncates, yaw ignores pitch and roll",
         WithOrientation(Reading(4, "LeftLeg", true, 9, 99.9f, -2.5f), YawPitchRoll(30.0 * kPi / 180.0, 20.0 * kPi / 180.0, 10.0 * kPi / 180.0)),
         {{"LeftLeg", Shade::Default}, {"Active", Shade::Green}, {"99", Shade::Green}, {"9", Shade::Default}, {"-3", Shade::Default}, {"30.0", Shade::Default}}},
        {"lost tracker without orientation has no yaw cell",
         Reading(6, "LeftAnkle", false, 0, 0.0f, 0.0f),
         {{"LeftAnkle", Shade::Default}, {"Lost", Shade::Red}, {"0", Shade::Green}, {"0", Shade::Default}, {"0", Shade::Default}}},
        {"headset slot shows no battery even with a status",
         Reading(0, "HMD", true, 200, 100.0f, 36.5f),
         {{"HMD", Shade::Default}, {"Active", Shade::Green}, {"---", Shade::Grey}, {"200", Shade::Default}, {"37", Shade::Default}}},
        {"small negatives never print a minus zero; yaw rounds to one decimal",
         WithOrientation(Reading(9, "RightFoot", false, 0, -0.5f, -0.4f), YawPitchRoll(-179.96 * kPi / 180.0, 0, 0)),
         {{"RightFoot", Shade::Default}, {"Lost", Shade::Red}, {"0", Shade::Green}, {"0", Shade::Default}, {"0", Shade::Default}, {"-180.0", Shade::Default}}},
        {"a lost tracker keeps showing its last yaw",
         WithOrientation(Reading(7, "RightAnkle", false, 0, 100.0f, 6553.5f), YawPitchRoll(0.0004, 0, 0)),
         {{"RightAnkle", Shade::Default}, {"Lost", Shade::Red}, {"100", Shade::Green}, {"0", Shade::Default}, {"6554", Shade::Default}, {"0.0", Shade::Default}}},
        {"a garbage status does not overflow the integer conversion",
         Reading(5, "RightLeg", true, 1, nan, inf),
         {{"RightLeg", Shade::Default}, {"Active", Shade::Green}, {"0", Shade::Green}, {"1", Shade::Default}, {"0", Shade::Default}}},
    };

    // Each case pins one rounding or formatting rule. The column count also checks that a yaw cell
    // appears only when the reading has an orientation.
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PanelCell> cells = TrackerRowCells(c.row);
        // ASSERT stops this case before the loop could index past the shorter vector.
        ASSERT_EQ(cells.size(), c.cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].text, c.cells[i].text) << "column " << i;
            EXPECT_TRUE(ShadeMatches(cells[i], c.cells[i].shade)) << "column " << i << " " << cells[i].text;
        }
    }
}

TEST(FocusOnPlayer, LineAndViewFollowTheRoot) {
    // The zero vector shows the plain form; the next line shows the padding.
    EXPECT_EQ(RootPositionLine(Eigen::Vector3d(0.0, 0.0, 0.0)), "root position:--------------------- 0 0 0\n");
    // Eigen pads every number of a matrix to the widest one.
    EXPECT_EQ(RootPositionLine(Eigen::Vector3d(1.5, -2.0, 0.25)), "root position:---------------------  1.5   -2 0.25\n");

    // The camera sits 3 along +X and 2 up from the root and looks at a point 1 above it. For a
    // root at (1, 2, -0.5) that gives a camera at (4, 2, 1.5) and a target at (1, 2, 0.5).
    const FocusView atOrigin = FocusOnPlayerView(Eigen::Vector3d::Zero());
    EXPECT_EQ(atOrigin.cameraLocation, Eigen::Vector3f(3.0f, 0.0f, 2.0f));
    EXPECT_EQ(atOrigin.target, Eigen::Vector3f(0.0f, 0.0f, 1.0f));

    const FocusView moved = FocusOnPlayerView(Eigen::Vector3d(1.0, 2.0, -0.5));
    EXPECT_EQ(moved.cameraLocation, Eigen::Vector3f(4.0f, 2.0f, 1.5f));
    EXPECT_EQ(moved.target, Eigen::Vector3f(1.0f, 2.0f, 0.5f));
}

// ---------------------------------------------------------------------------
// The panel through real Dear ImGui input, without a window. What the panel
// drew is read back from the window's draw list: every glyph is a textured
// quad whose top-left texture coordinate names the glyph in the font atlas.

struct DrawnText {
    std::string text;
    float penX = 0.0f;  // where the first glyph's pen stood
    // Top of the text line, found by subtracting the glyph's Y offset; texts with equal values
    // share a row.
    float lineTop = 0.0f;
    // Bounding box of all of the text's glyph quads, used to find a point to click.
    ImVec2 min;
    ImVec2 max;
    // Packed vertex colour shared by every glyph of the text.
    ImU32 colour = 0;

    // The centre of the box lies on the widget that drew the text, so clicking there hits that
    // widget.
    ImVec2 Centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Matches a glyph drawn as four vertices in top-left, top-right, bottom-right, bottom-left order,
// carrying the glyph's UV corners and one colour. Other geometry only counts if it matches all
// eight coordinates.
bool IsGlyphQuad(const ImDrawVert* v, const ImFontGlyph& glyph) {
    return v[0].uv.x == glyph.U0 && v[0].uv.y == glyph.V0 && v[1].uv.x == glyph.U1 && v[1].uv.y == glyph.V0 &&
           v[2].uv.x == glyph.U1 && v[2].uv.y == glyph.V1 && v[3].uv.x == glyph.U0 && v[3].uv.y == glyph.V1 &&
           v[0].col == v[1].col && v[0].col == v[2].col && v[0].col == v[3].col;
}

// Scans the vertex buffer in order. A vertex that does not start a glyph quad is skipped on its
// own; a matched quad consumes four vertices. A glyph joins the previous text when it has the same
// lineTop and colour and its pen sits zero to two whole space advances past where the last glyph
// ended. In "Set T-Pose", for example, the gap after "Set" is one advance, so one space is
// appended.
std::vector<DrawnText> ReadDrawnTexts(const ImDrawList& list, const ImFont& font) {
    // Invisible glyphs such as the space are left out because they emit no quad.
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphByUv;
    for (const ImFontGlyph& glyph : font.Glyphs)
        if (glyph.Visible)
            glyphByUv[{glyph.U0, glyph.V0}] = &glyph;
    // Gaps are measured in space advances; this needs the font to contain a space glyph.
    const float spaceAdvance = font.FindGlyph(' ')->AdvanceX;

    std::vector<DrawnText> texts;
    float nextPenX = 0.0f;
    const ImDrawVert* v = list.VtxBuffer.Data;
    const int count = list.VtxBuffer.Size;
    // The bound keeps four vertices available for IsGlyphQuad.
    for (int i = 0; i + 3 < count;) {
        auto found = glyphByUv.find({v[i].uv.x, v[i].uv.y});
        if (found == glyphByUv.end() || !IsGlyphQuad(v + i, *found->second)) {
            i += 1;
            continue;
        }
        const ImFontGlyph& glyph = *found->second;
        // Subtracting the glyph's X offset recovers the pen position, so cells in one column line
        // up whatever the bearing of their first letter.
        const float penX = v[i].pos.x - glyph.X0;
        const float lineTop = v[i].pos.y - glyph.Y0;

        // Spaces draw nothing, so a gap of whole space advances still
        // belongs to the same text.
        bool continues = false;
        if (!texts.empty() && texts.back().lineTop == lineTop && texts.back().colour == v[i].col) {
            const float gap = penX - nextPenX;
            const float spaces = std::round(gap / spaceAdvance);
            // A gap of more than two spaces, or one that is not a whole number of spaces within
            // 0.01, starts a new text, which keeps neighbouring table cells apart.
            if (spaces >= 0.0f && spaces <= 2.0f && std::fabs(gap - spaces * spaceAdvance) < 0.01f) {
                texts.back().text.append(static_cast<size_t>(spaces), ' ');
                continues = true;
            }
        }
        if (!continues) {
            DrawnText text;
            text.penX = penX;
            text.lineTop = lineTop;
            text.min = v[i].pos;
            text.colour = v[i].col;
            texts.push_back(text);
        }
        DrawnText& text = texts.back();
        text.text.push_back(static_cast<char>(glyph.Codepoint));
        text.min = ImVec2(std::min(text.min.x, v[i].pos.x), std::min(text.min.y, v[i].pos.y));
        // v[i + 2] is the quad's bottom-right corner.
        text.max = ImVec2(std::max(text.max.x, v[i + 2].pos.x), std::max(text.max.y, v[i + 2].pos.y));
        // Where a directly following glyph of the same text would have its pen.
        nextPenX = penX + glyph.AdvanceX;
        i += 4;
    }
    return texts;
}

// Packed colours as stored in vertices. White is what cells with no colour of their own are
// expected to draw in, under the default style.
const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
const ImU32 kGreen = IM_COL32(0, 255, 0, 255);
const ImU32 kRed = IM_COL32(255, 0, 0, 255);
const ImU32 kGrey = IM_COL32(204, 204, 204, 255);  // 0.8 * 255 + 0.5, truncated

// Any key index works; SetUp maps it to ImGuiKey_Enter and the typed-entry test presses it through
// KeysDown.
constexpr int kEnterKey = 13;

// Each test gets a fresh ImGui context, a test clock at 1000 s and one tracker per role name. Its
// handlers record events instead of acting.
class TrackersPanelUi : public ::testing::Test {
protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, no saved window position or size carries over between tests.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 1024.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Building the font atlas here gives every glyph the UVs that ReadDrawnTexts matches; the
        // values it returns are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

        SetTestClock(1000.0);
        // Fills `trackers` with one tracker per entry in TrackerRoleNames, keyed by slot id, which
        // the table tests rely on.
        for (const auto& [slotId, roleName] : TrackerRoleNames)
            trackers[slotId] = std::make_shared<Tracker>(roleName);

        handlers.focusOnPlayer = [this] { events.push_back("focus"); };
        // Lowers the request flag as it runs, the way the request tests expect a real action to.
        // One test replaces it with a handler that does not.
        handlers.setTPose = [this] {
            events.push_back("t-pose");
            tPoseRequested.store(false);
            tPoseSet = true;
        };
        handlers.setSPose = [this] {
            events.push_back("s-pose");
            sPoseSet = true;
        };
        handlers.calibrate = [this] { events.push_back("calibrate"); };
    }

    // A new window that fits its height to its contents stays hidden for its
    // first frame, and the table fixes its column weights from the contents
    // of its first frames; settle before anything is clicked or read.
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Frame();
    }

    void TearDown() override {
        ImGui::DestroyContext(context);
        // Puts the steady clock back so later tests do not run on the test clock.
        UseSteadyClock();
    }

    // One whole frame; returns what the panel drew in it.
    std::vector<DrawnText> Frame() {
        ImGui::NewFrame();
        // Inputs are rebuilt from the fixture fields every frame, so a test can change width, pose
        // flags or offsets between frames.
        const TrackersPanelInputs inputs = {windowWidth, tPoseSet, sPoseSet, tPoseRequested, virtualHipOffset, virtualAnkleOffset, trackers};
        DrawTrackersPanel(inputs, handlers);
        ImGui::Render();
        ImGuiWindow* window = ImGui::FindWindowByName("Trackers");
        // EXPECT rather than ASSERT, because an assertion cannot return from a function that
        // returns a value.
        EXPECT_NE(window, nullptr);
        if (window == nullptr)
            return {};
        return ReadDrawnTexts(*window->DrawList, *ImGui::GetIO().Fonts->Fonts[0]);
    }

    // Hover, press, release: a button reports its press in the release
    // frame, whose drawing is returned. `beforeRelease` runs just before it.
    std::vector<DrawnText> Click(ImVec2 at, const std::function<void()>& beforeRelease = {}) {
        // The button must see the pointer hovering in an earlier frame before the press counts,
        // hence the frame with the button up.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = false;
        Frame();
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        if (beforeRelease)
            beforeRelease();
        return Frame();
    }

    // Same hover and press steps as Click, then a frame with the pointer moved while still held,
    // then the release frame.
    std::vector<DrawnText> Drag(ImVec2 from, ImVec2 to) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = from;
        io.MouseDown[0] = false;
        Frame();
        io.MouseDown[0] = true;
        Frame();
        io.MousePos = to;
        Frame();
        io.MouseDown[0] = false;
        return Frame();
    }

    // Returns the first exact match as a pointer into `texts`, valid only while that vector lives.
    static const DrawnText* Find(const std::vector<DrawnText>& texts, const std::string& text) {
        for (const DrawnText& drawn : texts)
            if (drawn.text == text)
                return &drawn;
        return nullptr;
    }

    // For labels the window clips, whose full text never appears.
    static const DrawnText* FindPrefix(const std::vector<DrawnText>& texts, const std::string& prefix) {
        for (const DrawnText& drawn : texts)
            if (drawn.text.compare(0, prefix.size(), prefix) == 0)
                return &drawn;
        return nullptr;
    }

    // Sorted top to bottom, so index 0 is the upper widget, as the slider tests assume.
    static std::vector<DrawnText> FindAll(const std::vector<DrawnText>& texts, const std::string& text) {
        std::vector<DrawnText> found;
        for (const DrawnText& drawn : texts)
            if (drawn.text == text)
                found.push_back(drawn);
        std::sort(found.begin(), found.end(), [](const DrawnText& a, const DrawnText& b) { return a.lineTop < b.lineTop; });
        return found;
    }

    // Clicks the centre of a text the panel drew in the last settled frame.
    std::vector<DrawnText> ClickText(const std::string& text, const std::function<void()>& beforeRelease = {}) {
        // Draws one more frame to locate the text, then clicks its centre.
        const std::vector<DrawnText> texts = Frame();
        const DrawnText* drawn = Find(texts, text);
        EXPECT_NE(drawn, nullptr) << text;
        if (drawn == nullptr)
            return {};
        return Click(drawn->Centre(), beforeRelease);
    }

    // The status table as drawn: rows from the title row down, each row's
    // texts from left to right.
    static std::vector<std::vector<DrawnText>> TableRows(const std::vector<DrawnText>& texts) {
        // Everything on or below the title row's line is kept, grouped by exact lineTop and
        // ordered left to right by pen position. Returns nothing if the table title is not drawn.
        const DrawnText* title = Find(texts, "Tracker");
        if (title == nullptr)
            return {};
        std::map<float, std::vector<DrawnText>> byLine;
        for (const DrawnText& drawn : texts)
            if (drawn.lineTop >= title->lineTop)
                byLine[drawn.lineTop].push_back(drawn);
        std::vector<std::vector<DrawnText>> rows;
        for (auto& [lineTop, row] : byLine) {
            std::sort(row.begin(), row.end(), [](const DrawnText& a, const DrawnText& b) { return a.penX < b.penX; });
            rows.push_back(row);
        }
        return rows;
    }

    // An orientation reading stamped with the test clock's now.
    void PushOrientationNow(int tracker, const Eigen::Quaterniond& orientation) {
        OrientationSample sample;
        // Stamping with NowSeconds places the sample on the test clock's timeline.
        sample.time = NowSeconds();
        sample.orientation = orientation;
        trackers[tracker]->PushOrientation(sample);
    }

    // Voltage defaults to zero when a test only cares about battery and temperature.
    void SetStatus(int tracker, float battery, float temperature, float voltage = 0.0f) {
        TrackerStatus status;
        status.voltage = voltage;
        status.battery = battery;
        status.temperature = temperature;
        trackers[tracker]->SetStatus(status);
    }

    ImGuiContext* context = nullptr;
    int windowWidth = 1280;
    bool tPoseSet = false;
    bool sPoseSet = false;
    std::atomic<bool> tPoseRequested{false};
    float virtualHipOffset = 0.0f;
    float virtualAnkleOffset = 0.0f;
    TrackerMap trackers;
    TrackersPanelHandlers handlers;
    std::vector<std::string> events;
};

TEST_F(TrackersPanelUi, PinsItselfToTheTopRightCorner) {
    Settle();
    const ImGuiWindow* window = ImGui::FindWindowByName("Trackers");
    ASSERT_NE(window, nullptr);
    // The window is 400 wide and sits 10 in from the top-right corner: 1280 - 400 - 10 = 870.
    EXPECT_EQ(window->Pos.x, 870.0f);
    EXPECT_EQ(window->Pos.y, 10.0f);
    EXPECT_EQ(window->Size.x, 400.0f);

    windowWidth = 900;
    Frame();
    // With a width of 900: 900 - 400 - 10 = 490.
    EXPECT_EQ(window->Pos.x, 490.0f);
    EXPECT_EQ(window->Size.x, 400.0f);
}

TEST_F(TrackersPanelUi, ShowsButtonsAndSlidersBeforeCalibration) {
    Settle();
    const std::vector<DrawnText> texts = Frame();
    const DrawnText* focus = Find(texts, "Focus On Player");
    const DrawnText* tPose = Find(texts, "Set T-Pose");
    const DrawnText* sPose = Find(texts, "Set S-Pose");
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(tPose, nullptr);
    ASSERT_NE(sPose, nullptr);
    EXPECT_LT(focus->lineTop, tPose->lineTop);
    EXPECT_EQ(sPose->lineTop, tPose->lineTop);
    EXPECT_GT(sPose->penX, tPose->max.x);
    // Calibrate is not drawn until both poses have been set.
    EXPECT_EQ(Find(texts, "Calibrate"), nullptr);

    const DrawnText* hip = Find(texts, "virtual hip offset");
    // The 400-unit window clips the end of the longer label.
    const DrawnText* ankle = FindPrefix(texts, "virtual ankle");
    ASSERT_NE(hip, nullptr);
    ASSERT_NE(ankle, nullptr);
    EXPECT_LT(hip->lineTop, ankle->lineTop);
    // Both sliders start at their zero offsets.
    EXPECT_EQ(FindAll(texts, "0.00").size(), 2u);
    EXPECT_TRUE(events.empty());
}

TEST_F(TrackersPanelUi, TableShowsEachTrackerAsItStands) {
    // HMD: device poses every 0.125 s from 1000 s to 1001 s closes its first
    // rate window with 9 samples. Waist: the same with orientations, a
    // quarter turn of yaw and a 25.5 degree status. Chest: one orientation at
    // 1000.9 s (window still open), 25.4 degrees. LeftAnkle: one orientation
    // at 1000 s, so lost at 1001.2 s. LeftHand: a status and nothing else.
    for (int k = 0; k <= 8; ++k) {
        SetTestClock(1000.0 + 0.125 * k);
        DevicePoseSample pose;
        pose.time = NowSeconds();
        trackers[0]->PushDevicePose(pose);
        PushOrientationNow(3, YawPitchRoll(kPi / 2, 0, 0));  // waist
        if (k == 0)
            PushOrientationNow(6, YawPitchRoll(-kPi, 0, 0));  // left ankle
    }
    SetStatus(3, 100.0f, 25.5f, 3.3f);  // waist
    SetStatus(1, 57.9f, 30.0f);  // left hand

    SetTestClock(1000.9);
    PushOrientationNow(10, YawPitchRoll(-30.0 * kPi / 180.0, 0.3, -0.2));  // chest
    SetStatus(10, 100.0f, 25.4f);  // chest

    // Reads the table well after Chest's sample and LeftAnkle's lone orientation at 1000 s.
    SetTestClock(1001.2);
    Settle();
    const std::vector<std::vector<DrawnText>> rows = TableRows(Frame());

    using Row = std::vector<std::pair<std::string, ImU32>>;
    // Rows run in slot order. LeftHand has a status and is still Lost. Its 57.9 battery truncates
    // to 57. Chest shows Fps 0 because its rate window is still open. Its yaw is -30 regardless of
    // pitch and roll.
    const std::vector<Row> expected = {
        {{"Tracker", kWhite}, {"Status", kWhite}, {"Battery", kWhite}, {"Fps", kWhite}, {"Temper", kWhite}, {"Yaw", kWhite}},
        {{"HMD", kWhite}, {"Active", kGreen}, {"---", kGrey}, {"9", kWhite}, {"0", kWhite}},
        {{"LeftHand", kWhite}, {"Lost", kRed}, {"57", kGreen}, {"0", kWhite}, {"30", kWhite}},
        {{"RightHand", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}},
        {{"Waist", kWhite}, {"Active", kGreen}, {"100", kGreen}, {"9", kWhite}, {"26", kWhite}, {"90.0", kWhite}},
        {{"LeftLeg", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}},
        {{"RightLeg", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}},
        {{"LeftAnkle", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}, {"-180.0", kWhite}},
        {{"RightAnkle", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}},
        {{"LeftFoot", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}},
        {{"RightFoot", kWhite}, {"Lost", kRed}, {"0", kGreen}, {"0", kWhite}, {"0", kWhite}},
        {{"Chest", kWhite}, {"Active", kGreen}, {"100", kGreen}, {"0", kWhite}, {"25", kWhite}, {"-30.0", kWhite}},
    };

    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        ASSERT_EQ(rows[r].size(), expected[r].size());
        for (size_t c = 0; c < rows[r].size(); ++c) {
            EXPECT_EQ(rows[r][c].text, expected[r][c].first) << "column " << c;
            EXPECT_EQ(rows[r][c].colour, expected[r][c].second) << "column " << c << " " << rows[r][c].text;
        }
    }

    // Cells sit in their columns: every row's k-th cell starts where the
    // title row's k-th title does.
    for (size_t r = 1; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(rows[r][c].penX, rows[0][c].penX) << "row " << r << " column " << c;
}

TEST_F(TrackersPanelUi, CalibrateAppearsInTheFrameOfTheSecondSnapshot) {
    Settle();
    // Calibrate stays hidden while only the T-pose is set.
    std::vector<DrawnText> texts = ClickText("Set T-Pose");
    EXPECT_EQ(events, std::vector<std::string>({"t-pose"}));
    EXPECT_EQ(Find(texts, "Calibrate"), nullptr);

    texts = ClickText("Set S-Pose");
    EXPECT_EQ(events, std::vector<std::string>({"t-pose", "s-pose"}));
    // It appears in the very release frame of the S-pose click.
    EXPECT_NE(Find(texts, "Calibrate"), nullptr);

    // The calibrate button is also expected to print one line to standard output.
    testing::internal::CaptureStdout();
    texts = ClickText("Calibrate");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(events, std::vector<std::string>({"t-pose", "s-pose", "calibrate"}));
    EXPECT_EQ(output, "Calibrate ......\n");
    EXPECT_NE(Find(texts, "Calibrate"), nullptr);
}

TEST_F(TrackersPanelUi, RaisedRequestRunsTheTPoseActionOnce) {
    Settle();
    // Raising the request without any click runs the T-pose action on the next frame.
    tPoseRequested.store(true);
    Frame();
    EXPECT_EQ(events, std::vector<std::string>({"t-pose"}));
    EXPECT_FALSE(tPoseRequested.load());
    // The handler lowered the flag, so a further frame must not run it again.
    Frame();
    EXPECT_EQ(events.size(), 1u);

    // Request and button in the same frame: still one action.
    ClickText("Set T-Pose", [this] { tPoseRequested.store(true); });
    EXPECT_EQ(events, std::vector<std::string>({"t-pose", "t-pose"}));
    EXPECT_FALSE(tPoseRequested.load());

    // Even an action that leaves the request raised runs only once in the
    // frame where the button is pressed as well.
    events.clear();
    // This handler leaves the request raised.
    handlers.setTPose = [this] { events.push_back("t-pose"); };
    ClickText("Set T-Pose", [this] { tPoseRequested.store(true); });
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TrackersPanelUi, RequestAndSPoseInOneFrameShowCalibrateAtOnce) {
    Settle();
    // The request and the S-pose press land in one frame, so both actions run and Calibrate shows
    // at once.
    const std::vector<DrawnText> texts = ClickText("Set S-Pose", [this] { tPoseRequested.store(true); });
    EXPECT_EQ(events, std::vector<std::string>({"t-pose", "s-pose"}));
    EXPECT_NE(Find(texts, "Calibrate"), nullptr);
}

TEST_F(TrackersPanelUi, FocusOnPlayerRunsItsHandlerOnly) {
    Settle();
    ClickText("Focus On Player");
    EXPECT_EQ(events, std::vector<std::string>({"focus"}));
    EXPECT_FALSE(tPoseSet);
    EXPECT_FALSE(sPoseSet);
}

TEST_F(TrackersPanelUi, DraggingStopsAtTheEndsTypedEntryDoesNot) {
    Settle();
    // The two "0.00" values are the slider fields, hip above ankle.
    std::vector<DrawnText> values = FindAll(Frame(), "0.00");
    ASSERT_EQ(values.size(), 2u);
    const ImVec2 hip = values[0].Centre();
    const ImVec2 ankle = values[1].Centre();

    // Dragging far past either end clamps at the range, ±0.2, and leaves the other slider alone.
    std::vector<DrawnText> texts = Drag(hip, ImVec2(5000.0f, hip.y));
    EXPECT_EQ(virtualHipOffset, 0.2f);
    EXPECT_EQ(virtualAnkleOffset, 0.0f);
    EXPECT_NE(Find(texts, "0.20"), nullptr);

    texts = Drag(ankle, ImVec2(-5000.0f, ankle.y));
    EXPECT_EQ(virtualAnkleOffset, -0.2f);
    EXPECT_EQ(virtualHipOffset, 0.2f);
    EXPECT_NE(Find(texts, "-0.20"), nullptr);

    // Ctrl+click opens typed entry, which takes a value past the range.
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl must be held during the click for the slider to open typed entry.
    io.KeyCtrl = true;
    Click(hip);
    io.KeyCtrl = false;
    // The typed characters reach the field on the next frame.
    io.AddInputCharactersUTF8("0.5");
    Frame();
    // Pressing Enter commits the typed value; the last frame draws the result.
    io.KeysDown[kEnterKey] = true;
    Frame();
    io.KeysDown[kEnterKey] = false;
    texts = Frame();
    EXPECT_EQ(virtualHipOffset, 0.5f);
    EXPECT_NE(Find(texts, "0.50"), nullptr);
    EXPECT_TRUE(events.empty());
}

}  // namespace
