#pragma once

// The central video list: the channel's info, the header with count, selection and order, and the cards.

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

void draw_video_list(LibraryApp& app, UiContext& ui);

}  // namespace qf
