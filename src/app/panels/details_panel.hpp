#pragma once

// The details panel of the selected video: its actions, facts and description.

#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

void draw_details_panel(LibraryApp& app, UiContext& ui, const VideoDetails& details, const std::string& id,
                        std::optional<double> resume_secs, bool watched);

}  // namespace qf
