#pragma once

#include <optional>

// The desktop's reduce-motion preference and the clock animations are drawn from.
namespace norvane::ui::motion {

// True when the desktop asks for no animations (GNOME's "enable-animations" off). Read once;
// without that setting, motion stays on.
bool reduce();
// Tests pin the preference; none goes back to the desktop's.
void set_reduce_for_testing(std::optional<bool> value);

// Seconds since 1 January 2001 UTC, continuous: the time every frame of an animation is a
// function of.
double now();

}  // namespace norvane::ui::motion
