#include "app/panels/video_list.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/actions.hpp"
#include "app/formatting.hpp"
#include "app/ui/layout.hpp"
#include "app/panels/video_cards.hpp"
#include "app/video_rows.hpp"
#include "app/ui/widgets.hpp"

namespace qf {

namespace {

void draw_channel_info_row(const ChannelMeta& meta, UiContext& ui) {
  ui::begin_horizontal(ui);
  if (meta.uploader) ui::label(ui, *meta.uploader, ui::TextStyle::Body, ui::TextColour::Strong);
  if (meta.follower_count)
    ui::label(ui, fmt::format("{} subscribers", format_count_short(*meta.follower_count)),
              ui::TextStyle::Body, ui::TextColour::Weak);
  if (meta.channel_url) ui::hyperlink(ui, "Open on YouTube", *meta.channel_url);
  ui::end_horizontal(ui);
}

void draw_channel_info_frame(const ChannelMeta& meta, UiContext& ui) {
  ui::begin_group_frame(ui);
  draw_channel_info_row(meta, ui);
  ui::end_group_frame(ui);
}

void draw_sort_selector(SortMode& mode, UiContext& ui) {
  // Placed from the right edge, so the row reads Sort:, Title, …, Largest.
  for (std::size_t i = std::size(kSortModes); i-- > 0;) {
    const SortModeInfo& info = kSortModes[i];
    if (ui::selectable_label(ui, mode == info.mode, info.label) && mode != info.mode) mode = info.mode;
  }
  ui::label(ui, "Sort:", ui::TextStyle::Body, ui::TextColour::Weak);
}

// The width the sort selector takes on one line, with the spacing before it.
float sort_selector_width(UiContext& ui) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float width = ui::text_width(ui, "Sort:") + spacing;
  for (const SortModeInfo& info : kSortModes) width += ui::button_width(ui, info.label) + spacing;
  return width;
}

void draw_sort_combo(SortMode& mode, UiContext& ui) {
  const char* shown = kSortModes[static_cast<std::size_t>(mode)].label;
  if (!ui::begin_combo(ui, "sort_combo", fmt::format("Sort: {}", shown))) return;
  for (const SortModeInfo& info : kSortModes)
    if (ui::selectable_label(ui, mode == info.mode, info.label)) mode = info.mode;
  ui::end_combo();
}

void draw_list_header(LibraryApp& app, std::size_t row_count, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::label(ui, fmt::format("{} videos", row_count));
  if (const std::string_view trimmed = trimmed_filter(app.filter); !trimmed.empty())
    ui::label(ui, fmt::format("(filtered by \"{}\")", trimmed), ui::TextStyle::Body, ui::TextColour::Weak);
  ui::separator(ui);
  if (ui::selectable_label(ui, app.select_mode, "☑ Select")) {
    app.select_mode = !app.select_mode;
    if (!app.select_mode) app.checked.clear();
  }
  // A list too narrow for the five values beside the header's items chooses its order from a
  // drop-down list instead, so the header does not grow by lines the cards then lack.
  const float rest = ImGui::GetContentRegionMaxAbs().x - ImGui::GetItemRectMax().x;
  if (sort_selector_width(ui) <= rest) {
    ui::begin_right_to_left(ui);
    draw_sort_selector(app.sort_mode, ui);
    ui::end_right_to_left(ui);
  } else {
    draw_sort_combo(app.sort_mode, ui);
  }
  ui::end_horizontal(ui);
}

// The bulk actions of select mode, under the list from the moment select mode starts: the
// cards keep their places when select mode starts and when the first box is ticked.
void draw_select_bar(LibraryApp& app, UiContext& ui) {
  const float top = ImGui::GetCursorScreenPos().y;
  ui::separator(ui);
  ui::begin_horizontal(ui, false);
  const std::string count = fmt::format("{} selected", app.checked.size());
  ui::label(ui, count);
  const bool any = !app.checked.empty();
  // One line always: in a narrow list the buttons show their marks only, named on hover.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const bool compact = ui::text_width(ui, count) + ui::button_width(ui, "✓ Mark watched") +
                           ui::button_width(ui, "○ Mark unwatched") + spacing * 2.0f >
                       ImGui::GetContentRegionAvail().x;
  for (const bool watched : {true, false}) {
    const char* name = watched ? "✓ Mark watched" : "○ Mark unwatched";
    const bool clicked = ui::button(ui, compact ? (watched ? "✓" : "○") : name, any);
    if (compact) ui::hover_text(ui, name);
    if (clicked) {
      mark_checked_watched(app, watched);
      app.select_mode = false;
    }
  }
  ui::end_horizontal(ui);
  const float height = ImGui::GetItemRectMax().y - top;
  // The list above left room for the bar as it was in the last frame.
  if (height != app.list.select_bar_height) ui.request_repaint();
  app.list.select_bar_height = height;
}

void draw_empty_list_hint(const LibraryView& view, UiContext& ui) {
  ui::label(ui, "Nothing here.", ui::TextStyle::Body, ui::TextColour::Weak);
  if (!std::holds_alternative<LibraryView::ContinueWatching>(view.value))
    ui::label(ui, "Drop a yt-dlp download into channels/<name>/, or use the Downloads panel.",
              ui::TextStyle::Small, ui::TextColour::Weak);
}

}  // namespace

void draw_video_list(LibraryApp& app, UiContext& ui) {
  // Nothing drawn below builds the rows again or replaces the library, so they stay valid for the frame.
  const std::vector<RowRef>& rows = kept_row_refs(app);

  if (const auto* v = std::get_if<LibraryView::Channel>(&app.view.value);
      v && v->channel < app.channels.size() && app.channels[v->channel].meta)
    draw_channel_info_frame(*app.channels[v->channel].meta, ui);
  draw_list_header(app, rows.size(), ui);
  ui::separator(ui);
  if (rows.empty()) {
    ui::space(ui, 20.0f);
    ui::begin_centered(ui);
    draw_empty_list_hint(app.view, ui);
    ui::end_centered(ui);
    return;
  }
  // Another filter, view or order is a new list, shown from its top.
  if (ListQuery query = list_query(app); app.list.scrolled_for != query) {
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
    app.list.scrolled_for = std::move(query);
  }
  const bool select_bar = app.select_mode;
  const float below = select_bar ? app.list.select_bar_height + ImGui::GetStyle().ItemSpacing.y : 0.0f;
  ui::begin_scroll_area(ui, "video_list", {.shrink = false, .leave_below = below});
  draw_video_rows(app.card_scale, rows, app, ui, shows_channel_names(app.view));
  ui::end_scroll_area(ui);
  if (select_bar) draw_select_bar(app, ui);
}

}  // namespace qf
