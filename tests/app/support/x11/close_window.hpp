#pragma once

// Closing a window as a window manager does for its close button (ICCCM WM_DELETE_WINDOW),
// which xdotool cannot send; Xlib stays inside the .cpp, its macros away from the tests.

#include <string>

namespace qf::testing {

// Sends the WM_DELETE_WINDOW message to the window `window_id` (decimal, as xdotool prints it)
// on `display`; false when the window does not take part in that protocol or the server refused.
[[nodiscard]] bool close_window_politely(const std::string& display, const std::string& window_id);

}  // namespace qf::testing
