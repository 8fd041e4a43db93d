#pragma once

// What a screen reader is told of a scroll area's children.
namespace norvane::ui {

// Gives every QScrollArea a screen-reader interface that answers a request for any child index
// safely, whatever its scroll bars do at that moment. Installing twice does nothing; it must come
// before a reader first asks about the area, so each view that makes one calls it first.
void install_scroll_area_accessibility();

}  // namespace norvane::ui
