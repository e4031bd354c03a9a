#pragma once

// The cards of the video list: thumbnail, title, meta row and buttons, and the
// thumbnail loading that the cards in view drive.

#include <vector>

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"
#include "app/video_rows.hpp"

namespace qf {

// What the user did on one card; applied right after it is drawn.
struct CardActions {
  bool clicked = false;
  bool play = false;
  bool watched_clicked = false;
};

// Thumbnail size in points: 176 × 99 scaled, halves rounded away from zero.
[[nodiscard]] ImVec2 thumbnail_size(float card_scale);

// The texture of a thumbnail drawn to fit `box` pixels: cached, newly decoded (or
// decoded again for a box larger than the cached one's) while the frame's budget
// lasts, or none (a failure, or the budget is spent and another frame is asked for).
[[nodiscard]] const Texture* thumbnail_texture(LibraryApp& app, UiContext& ui,
                                               const std::optional<std::filesystem::path>& path,
                                               ImageSize box);

// The rows inside the list's scroll area; only the cards in view are laid out.
void draw_video_rows(float card_scale, const std::vector<RowRef>& rows, LibraryApp& app, UiContext& ui,
                     bool show_channel);

}  // namespace qf
