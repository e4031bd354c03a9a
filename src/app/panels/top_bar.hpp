#pragma once

// The top bar: library actions, the title filter, the card size and the status line.

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

void draw_top_panel(LibraryApp& app, UiContext& ui);

}  // namespace qf
