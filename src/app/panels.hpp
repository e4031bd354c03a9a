#pragma once

// Bodies of the desktop window's panels, drawn by update_frame inside the
// panel containers of the layout layer.

#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/ui_context.hpp"

namespace qf {

void draw_top_panel(LibraryApp& app, UiContext& ui);
void draw_channels_panel(LibraryApp& app, UiContext& ui);
void draw_downloads_panel(LibraryApp& app, UiContext& ui);
void draw_settings_window(LibraryApp& app, UiContext& ui);
void draw_details_panel(LibraryApp& app, UiContext& ui, const VideoDetails& details, const std::string& id,
                        std::optional<double> resume_secs, bool watched);
void draw_video_list(LibraryApp& app, UiContext& ui);

}  // namespace qf
