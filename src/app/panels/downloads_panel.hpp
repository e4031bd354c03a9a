#pragma once

// The downloads panel: a new download from an address, and the jobs with their output.

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

void draw_downloads_panel(LibraryApp& app, UiContext& ui);

}  // namespace qf
