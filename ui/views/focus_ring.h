#pragma once

namespace norvane::ui {

// Draws the keyboard focus in the panel's style, whatever control holds it: a rounded ring in the
// accent colour over the control, drawn after the control paints itself. The platform style
// draws focus on a few controls only, and on none of those we paint ourselves, so without it a
// keyboard user cannot see where the focus is. Installing twice does nothing.
void install_focus_ring();

}  // namespace norvane::ui
