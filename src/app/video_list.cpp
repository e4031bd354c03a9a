/*
 * Draws the central list once per frame, from the channel's details down to the scrolling cards.
 * The rows are fetched first, and the header count, the empty hint and the cards all work from
 * that one list. The header writes straight into the app state, so a sort order picked there
 * reaches the rows on the next frame, when they are fetched again. Every begin call is matched by
 * its end call in the same function, also on the early return for an empty list.
 */
#include "app/video_list.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/actions.hpp"
#include "app/formatting.hpp"
#include "app/layout.hpp"
#include "app/video_cards.hpp"
#include "app/video_rows.hpp"
#include "app/widgets.hpp"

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
    // The test compares before it decrements, so for the five modes the body sees 4 down to 0 and
    // never a wrapped unsigned value.
    const SortModeInfo& info = kSortModes[i];
    if (ui::selectable_label(ui, mode == info.mode, info.label) && mode != info.mode) mode = info.mode;
  }
  ui::label(ui, "Sort:", ui::TextStyle::Body, ui::TextColour::Weak);
}

void draw_list_header(LibraryApp& app, std::size_t row_count, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::label(ui, fmt::format("{} videos", row_count));
  // A filter of white space alone trims to nothing, so it gets no note.
  if (const std::string_view trimmed = trimmed_filter(app.filter); !trimmed.empty())
    ui::label(ui, fmt::format("(filtered by \"{}\")", trimmed), ui::TextStyle::Body, ui::TextColour::Weak);
  ui::separator(ui);
  if (ui::selectable_label(ui, app.select_mode, "☑ Select")) {
    app.select_mode = !app.select_mode;
    // Leaving select mode by this toggle drops the ticks, so the next selection starts empty.
    if (!app.select_mode) app.checked.clear();
  }
  if (app.select_mode && !app.checked.empty()) {
    ui::separator(ui);
    ui::label(ui, fmt::format("{} selected", app.checked.size()));
    if (ui::button(ui, "✓ Mark watched")) {
      mark_checked_watched(app, true);
      app.select_mode = false;
    }
    if (ui::button(ui, "○ Mark unwatched")) {
      mark_checked_watched(app, false);
      app.select_mode = false;
    }
  }
  ui::begin_right_to_left(ui);
  draw_sort_selector(app.sort_mode, ui);
  ui::end_right_to_left(ui);
  ui::end_horizontal(ui);
}

void draw_empty_list_hint(const LibraryView& view, UiContext& ui) {
  ui::label(ui, "Nothing here.", ui::TextStyle::Body, ui::TextColour::Weak);
  // Continue Watching lists only videos with a saved position, so a new download alone would not
  // fill it.
  if (!std::holds_alternative<LibraryView::ContinueWatching>(view.value))
    ui::label(ui, "Drop a yt-dlp download into channels/<name>/, or use the Downloads panel.",
              ui::TextStyle::Small, ui::TextColour::Weak);
}

}  // namespace

void draw_video_list(LibraryApp& app, UiContext& ui) {
  // Nothing drawn below builds the rows again or replaces the library, so they stay valid for the frame.
  const std::vector<RowRef>& rows = kept_row_refs(app);

  // The view stores a channel's position in the library, which can lie past the end; it is tested
  // before it is used.
  if (const auto* v = std::get_if<LibraryView::Channel>(&app.view.value);
      v && v->channel < app.channels.size() && app.channels[v->channel].meta)
    draw_channel_info_frame(*app.channels[v->channel].meta, ui);
  draw_list_header(app, rows.size(), ui);
  ui::separator(ui);
  // Returning here leaves scrolled_for alone: a filter that matches nothing and is then undone
  // leads back to the old query, and no jump to the top is asked for.
  if (rows.empty()) {
    ui::space(ui, 20.0f);
    ui::begin_centered(ui);
    draw_empty_list_hint(app.view, ui);
    ui::end_centered(ui);
    return;
  }
  // Another filter, view or order is a new list, shown from its top.
  if (ListQuery query = list_query(app); app.list.scrolled_for != query) {
    // This acts on the next window begun, so it has to come before the scroll area opens.
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
    app.list.scrolled_for = std::move(query);
  }
  ui::begin_scroll_area(ui, "video_list", {.shrink = false});
  draw_video_rows(app.card_scale, rows, app, ui, shows_channel_names(app.view));
  ui::end_scroll_area(ui);
}

}  // namespace qf
