/*
 * Keeps the panel's toggles in a deque, so references returned by AddToggle stay valid as more are
 * added. Clicks and drawing both use rows kRowHeight pixels tall, counted down from the view's top
 * edge. OnClick turns the window's downward y into OpenGL's upward y before testing the viewport.
 * Draw saves GL state and sets an orthographic projection in panel pixels. It then fills the
 * background and draws each row's box outline, a fill when set and the label as stb_easy_font
 * quads, and restores the state.
 */
#include "debug_window/toggle_panel.h"

#include <GL/gl.h>

#include <stb/stb_easy_font.h>

namespace debug_window {

Toggle& TogglePanel::AddToggle(const std::string& toggleName, bool initialValue) {
    Toggle toggle;
    toggle.name = toggleName;
    const std::string prefix = name + ".";
    // The label drops the panel's "<name>." prefix when present: in panel "view", "view.grid"
    // shows "grid", while "other.grid" is shown whole.
    toggle.label = toggleName.compare(0, prefix.size(), prefix) == 0 ? toggleName.substr(prefix.size()) : toggleName;
    toggle.value = initialValue;
    toggles.push_back(toggle);
    return toggles.back();
}

bool TogglePanel::OnClick(int x, int yFromTop, int windowHeight) {
    const Viewport v = view.GetViewport();
    // Example: with windowHeight 600, yFromTop 0 becomes row 599 from the bottom.
    const int yFromBottom = windowHeight - 1 - yFromTop;
    if (!v.Contains(x, yFromBottom))
        return false;
    const int panelTop = v.y + v.height;  // window rows from the bottom
    // Example: a panel top at 600 and a click at 590 from the bottom gives (600 - 1 - 590) / 24 =
    // 0, the first row. A click inside the panel below the last row is still reported as handled
    // but flips nothing.
    const int row = (panelTop - 1 - yFromBottom) / kRowHeight;
    if (row >= 0 && static_cast<std::size_t>(row) < toggles.size())
        toggles[static_cast<std::size_t>(row)].value = !toggles[static_cast<std::size_t>(row)].value;
    return true;
}

void TogglePanel::Draw() {
    const Viewport v = view.GetViewport();
    // An empty viewport draws nothing and leaves GL state untouched.
    if (v.width <= 0 || v.height <= 0)
        return;
    // The attributes pushed here are popped at the end; each matrix stack is pushed separately
    // below.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glViewport(v.x, v.y, v.width, v.height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Pixel units with y downward from the panel's top edge.
    glOrtho(0.0, v.width, v.height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor3f(0.85f, 0.85f, 0.85f);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(static_cast<float>(v.width), 0.0f);
    glVertex2f(static_cast<float>(v.width), static_cast<float>(v.height));
    glVertex2f(0.0f, static_cast<float>(v.height));
    glEnd();

    for (std::size_t i = 0; i < toggles.size(); i++) {
        const float rowTop = static_cast<float>(i) * kRowHeight;
        const float boxTop = rowTop + (kRowHeight - kBoxSide) / 2.0f;
        // Half-pixel offsets put the one-pixel outline on pixel centres.
        const float x0 = kBoxX + 0.5f;
        const float y0 = boxTop + 0.5f;
        const float x1 = x0 + kBoxSide - 1.0f;
        const float y1 = y0 + kBoxSide - 1.0f;
        glColor3f(0.0f, 0.0f, 0.0f);
        glLineWidth(1.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(x0, y0);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
        // A set toggle gets a filled square inset about two pixels inside the outline.
        if (toggles[i].value) {
            glColor3f(0.15f, 0.35f, 0.8f);
            glBegin(GL_QUADS);
            glVertex2f(x0 + 2.5f, y0 + 2.5f);
            glVertex2f(x1 - 2.0f, y0 + 2.5f);
            glVertex2f(x1 - 2.0f, y1 - 2.0f);
            glVertex2f(x0 + 2.5f, y1 - 2.0f);
            glEnd();
        }
        // stb_easy_font glyphs are about 7 pixels tall above their baseline
        // row; centre them on the row.
        // stb_easy_font only reads the text, though its parameter is not const.
        char* label = const_cast<char*>(toggles[i].label.c_str());
        unsigned char black[4] = {0, 0, 0, 255};
        // Returns the number of quads written, which the buffer's size limits, so the 64 KiB
        // buffer bounds how much of one label is drawn.
        const int quads = stb_easy_font_print(static_cast<float>(kLabelX), rowTop + (kRowHeight - 7) / 2.0f,
                                              label, black, fontVertices.data(),
                                              static_cast<int>(fontVertices.size()));
        glColor3f(0.0f, 0.0f, 0.0f);
        glBegin(GL_QUADS);
        // Each vertex: x, y, z as floats, then four colour bytes.
        for (int q = 0; q < quads * 4; q++) {
            // Each vertex is 16 bytes, so vertex q starts at byte q*16. Only x and y are used; the
            // colour comes from glColor3f.
            const float* p = reinterpret_cast<const float*>(fontVertices.data() + static_cast<std::size_t>(q) * 16);
            glVertex2f(p[0], p[1]);
        }
        glEnd();
    }

    // Pops the model-view, then the projection, and leaves model-view mode selected.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

}  // namespace debug_window
