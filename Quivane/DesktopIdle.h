#pragma once

#include <optional>

namespace quivane {

// Seconds since the last keyboard or mouse input of the X11 session, from
// the screen-saver extension; none on other platforms or without it.
std::optional<double> desktopIdleSeconds();

} // namespace quivane
