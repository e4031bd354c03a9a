/*
 * Draws the details of one video from top to bottom: a row with the title and the actions, a line
 * with duration and size, and the description in a scroll area. Buttons act at once, in the middle
 * of drawing, either through the shared actions or directly on `app`, so the selection, the
 * positions and the status may change before the lower parts are drawn. Description texts are kept
 * in `app.descriptions`, which spares a file read on every frame.
 */
#include "app/panels/details_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "app/actions.hpp"
#include "app/formatting.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/widgets.hpp"
#include "file_reader.hpp"
#include "process.hpp"
#include "text.hpp"

namespace qf {

namespace {

// A long title wraps over up to this many lines before it is cut (whole on hover).
constexpr int kHeadingLines = 3;

// As many heading lines as leave the actions and the meta row in sight in a low panel.
int heading_lines(UiContext& ui) {
  // Two framed rows are set aside first. With 120 pixels left, 25 to a row and a 30 pixel heading,
  // (120 - 50) / 30 is cut to 2 lines. A panel lower than the two rows gives a negative number,
  // which the clamp raises to 1.
  const float rest = ImGui::GetFrameHeightWithSpacing() * 2.0f;
  const float line = ui::font_for(ui, ui::TextStyle::Heading)->FontSize;
  const auto fit = static_cast<int>((ImGui::GetContentRegionAvail().y - rest) / line);
  return std::clamp(fit, 1, kHeadingLines);
}

// The text shown for a description file, read once per scan.
std::string description_text(LibraryApp& app, const std::optional<std::filesystem::path>& path) {
  if (!path) return "(no description file)";
  if (auto it = app.descriptions.find(*path); it != app.descriptions.end()) return it->second;
  auto text = read_text_file(*path);
  std::string shown =
      text ? std::move(*text) : fmt::format("(could not read description: {})", text.error().text);
  // The message for a failed read is kept as well, so an unreadable file is not tried again on
  // every frame.
  app.descriptions.emplace(*path, shown);
  return shown;
}

// A video at "/v/a.mkv" gives "/v", and a directory gives itself. The error_code overload makes a
// missing path count as no directory instead of throwing, and a bare file name, whose parent is
// empty, is returned as it is.
std::filesystem::path folder_to_show(const std::filesystem::path& media) {
  std::error_code ec;
  if (std::filesystem::is_directory(media, ec)) return media;
  const std::filesystem::path parent = media.parent_path();
  return parent.empty() ? media : parent;
}

void draw_details_header(LibraryApp& app, const std::string& video_id, UiContext& ui) {
  ui::begin_right_to_left(ui);
  if (ui::button(ui, "✖ close")) app.selected_id.reset();
  ui::label(ui, fmt::format("id: {}", video_id), ui::TextStyle::Monospace, ui::TextColour::Weak);
  ui::end_right_to_left(ui);
}

void draw_details_actions(const Video& video, LibraryApp& app, const std::string& id,
                          std::optional<double> resume_secs, bool watched, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::heading(ui, video.title, heading_lines(ui));
  if (video.has_video_file()) {
    // Dereferenced with no check of its own, so this line has to stay under has_video_file().
    const std::filesystem::path media = *video.video_path();
    if (ui::button(ui, "▶ Play")) play_video(app, media, id);
    // The position only decides whether this button shows and what it says; the call it makes is
    // the same as that of Play.
    if (resume_secs && worth_resuming(*resume_secs)) {
      if (ui::button(ui, fmt::format("⏩ Resume ({})", format_duration(*resume_secs))))
        play_video(app, media, id);
      if (ui::small_button(ui, "✖ clear position")) {
        (void)run_id_statement(app.db, kClearPositionSql, id);
        // Forgotten for this run even when the database refused.
        app.positions.erase(id);
      }
    }
    if (ui::button(ui, "📁 Show file")) {
      if (auto started = spawn_detached("xdg-open", {folder_to_show(media).native()}); !started)
        app.status = fmt::format("Couldn't open folder: {}", started.error().text);
    }
  }
  if (ui::button(ui, watched ? "✓ Watched" : "○ Mark watched")) toggle_watched(app, id);
  if (video.has_live_chat) ui::label(ui, "💬 live chat", ui::TextStyle::Small, ui::TextColour::Weak);
  draw_details_header(app, video.id, ui);
  ui::end_horizontal(ui);
}

void draw_details_meta_line(const Video& video, UiContext& ui) {
  ui::begin_horizontal(ui);
  if (video.duration_secs) {
    ui::label(ui, format_duration(*video.duration_secs), ui::TextStyle::Small, ui::TextColour::Weak);
    ui::label(ui, "·", ui::TextStyle::Body, ui::TextColour::Weak);
  }
  if (video.file_size)
    ui::label(ui, format_size(*video.file_size), ui::TextStyle::Small, ui::TextColour::Weak);
  ui::end_horizontal(ui);
}

void draw_description_text(const std::string& text, UiContext& ui) {
  ui::begin_scroll_area(ui, "description", {.shrink = false});
  ui::wrapped_label(ui, text);
  ui::end_scroll_area(ui);
}

}  // namespace

// `details` is still read after the buttons have acted, so it must refer to something that
// clearing the selection or toggling a mark leaves intact.
void draw_details_panel(LibraryApp& app, UiContext& ui, const VideoDetails& details, const std::string& id,
                        std::optional<double> resume_secs, bool watched) {
  // The caller's id may be the selection itself, which "✖ close" clears.
  const std::string video_id = id;
  ui::space(ui, 4.0f);
  draw_details_actions(details.video, app, video_id, resume_secs, watched, ui);
  draw_details_meta_line(details.video, ui);
  ui::separator(ui);
  draw_description_text(description_text(app, details.video.description_path()), ui);
}

}  // namespace qf
