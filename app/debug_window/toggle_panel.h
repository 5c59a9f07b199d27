#pragma once

// A column of check-box toggles along one side of the window, drawn in
// immediate mode with its labels in stb_easy_font. A toggle is named
// "<panel>.<label>"; the panel shows the label. A click anywhere on a
// toggle's row flips it; the new value is read from the next frame on.

#include <deque>
#include <string>
#include <vector>

#include "debug_window/view.h"

namespace debug_window {

struct Toggle {
    std::string name;
    std::string label;
    bool value = false;
};

class TogglePanel {
public:
    explicit TogglePanel(const std::string& panelName) : name(panelName), fontVertices(64 * 1024) {}

    // Rows go down from the panel's top edge in the order toggles are added.
    static constexpr int kRowHeight = 24;
    // The check box's left edge and side, in pixels from the panel's
    // left edge; the label starts at kLabelX.
    static constexpr int kBoxX = 6;
    static constexpr int kBoxSide = 12;
    static constexpr int kLabelX = 26;

    void SetBounds(Attach bottom, Attach top, Attach left, Attach right) {
        view.SetBounds(bottom, top, left, right, 0.0);
    }
    // The returned toggle lives as long as the panel. A name without the
    // panel's prefix is shown whole.
    Toggle& AddToggle(const std::string& toggleName, bool initialValue);

    View& GetView() { return view; }

    // Flips the toggle under the pointer (window pixels, y downward) and
    // reports whether the click landed inside the panel.
    bool OnClick(int x, int yFromTop, int windowHeight);
    // Draws the panel over whatever is there. Needs the context current;
    // leaves the enabled state, viewport and matrices as it found them.
    void Draw();

private:
    std::string name;
    View view;
    std::deque<Toggle> toggles;
    // stb_easy_font's output for one label; kept so that drawing a frame
    // allocates nothing.
    std::vector<char> fontVertices;
};

}  // namespace debug_window
