#pragma once

// The desktop window's frame: what each frame does before it draws, then the panels.

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

// One frame: downloads, notices, rescans, scheduled checks, positions, panels.
void update_frame(LibraryApp& app, UiContext& ui);

}  // namespace qf
