/*
 * Draws the sidebar that picks which videos are in view: the fixed entries on top, then a clipped
 * list of channels with the playlists of the one in view beneath it. Rows only note a click, in
 * `chosen` or `request`, and draw_channel_list acts on both once the last row is drawn. That keeps
 * `app.view`, from which SidebarRows works out the row order, unchanged while rows are being
 * mapped. Counts and sizes come from kept_channel_totals, which holds them in `app` between frames
 * under the stamp of the channel list.
 */
#include "app/panels/channel_sidebar.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "app/formatting.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/widgets.hpp"
#include "library/channel_walk.hpp"
#include "process.hpp"
#include "text.hpp"

namespace qf {

const ChannelTotals& kept_channel_totals(LibraryApp& app) {
  ChannelTotals& totals = app.channel_totals;
  if (totals.library_stamp == app.channels.stamp()) return totals;
  // Emptied first because the loop appends: counts[i] and sizes[i] must belong to app.channels[i],
  // which is how draw_channel_row reads them.
  totals = ChannelTotals{};
  for (const Channel& channel : app.channels) {
    totals.counts.push_back(channel_video_count(channel));
    totals.sizes.push_back(channel_total_size(channel));
    totals.videos += totals.counts.back();
  }
  // Set after the reset above, which wipes the stamp too. Without it the next frame would sum the
  // whole library again.
  totals.library_stamp = app.channels.stamp();
  return totals;
}

namespace {

// Holds copies of the texts, so it stays usable after the menu and the row that filled it are
// gone.
struct CheckRequest {
  std::string url;
  std::string channel_name;
};

void draw_channel_context_menu(const std::optional<std::string>& url, std::optional<CheckRequest>& request,
                               const std::string& name, const std::vector<Channel>& channels,
                               std::size_t index, UiContext& ui) {
  // Without a stored address the same button is drawn disabled, with the reason on hover, so the
  // menu keeps its shape.
  if (url) {
    if (ui::button(ui, "⬇ Check for new videos")) {
      request = CheckRequest{*url, name};
      ui::close_menu();
    }
  } else {
    (void)ui::button(ui, "⬇ Check for new videos", false);
    ui::hover_text(ui, "Download this channel first to store its URL");
  }
  if (ui::button(ui, "📁 Open folder")) {
    if (auto started = spawn_detached("xdg-open", {channels[index].path.native()}); !started)
      std::fputs(fmt::format("xdg-open: {}\n", started.error().text).c_str(), stderr);
    ui::close_menu();
  }
}

// Runs for a click on the entry already in view as well, so that click also drops the selected
// video.
void show_view(LibraryApp& app, LibraryView view) {
  app.view = view;
  app.selected_id.reset();
}

// The rows under the separator: one per channel, and beneath the channel in view (or
// whose playlist is in view) one per playlist of it. All are one line high, so only
// those in sight are drawn.
struct SidebarRows {
  std::size_t channels = 0;
  std::optional<std::size_t> expanded;
  std::size_t playlists = 0;

  explicit SidebarRows(const LibraryApp& app) : channels(app.channels.size()) {
    std::optional<std::size_t> shown;
    if (const auto* c = std::get_if<LibraryView::Channel>(&app.view.value)) shown = c->channel;
    if (const auto* p = std::get_if<LibraryView::Playlist>(&app.view.value)) shown = p->channel;
    // A view index past the end of the list, or a channel without playlists, leaves `expanded`
    // empty, and then row r is simply channel r.
    if (shown && *shown < channels && !app.channels[*shown].playlists.empty()) {
      expanded = shown;
      playlists = app.channels[*shown].playlists.size();
    }
  }
  [[nodiscard]] std::size_t count() const { return channels + playlists; }
  // The channel of row r, and its playlist when r is a playlist row.
  [[nodiscard]] std::pair<std::size_t, std::optional<std::size_t>> at(std::size_t r) const {
    // With 5 channels and channel 1 expanded to 3 playlists there are 8 rows: rows 0 and 1 are
    // channels 0 and 1, rows 2 to 4 are playlists 0 to 2 of channel 1, and row 5 is channel 5 - 3
    // = 2.
    if (!expanded || r <= *expanded) return {r, std::nullopt};
    if (r <= *expanded + playlists) return {*expanded, r - *expanded - 1};
    return {r - playlists, std::nullopt};
  }
};

void draw_channel_row(LibraryApp& app, const ChannelTotals& totals, std::size_t i,
                      std::optional<LibraryView>& chosen, std::optional<CheckRequest>& request,
                      UiContext& ui) {
  using View = LibraryView;
  const Channel& channel = app.channels[i];
  const std::uint64_t size = totals.sizes[i];
  const std::string size_part = size > 0 ? fmt::format(" · {}", format_size(size)) : std::string();
  // The counts are what the sidebar is for: a long name gives way to them.
  const std::string counts = fmt::format("  ({}{})", totals.counts[i], size_part);
  if (ui::selectable_label_keeping(ui, app.view == View{View::Channel{i}}, channel.name + counts, counts))
    chosen = View{View::Channel{i}};
  ui::hover_text(ui, path_text(channel.path));
  if (ui::begin_context_menu("channel_menu")) {
    std::optional<std::string> url;
    if (channel.meta) url = channel.meta->channel_url;
    draw_channel_context_menu(url, request, channel.name, app.channels, i, ui);
    ui::end_context_menu();
  }
}

void draw_channel_list(LibraryApp& app, UiContext& ui) {
  using View = LibraryView;
  const ChannelTotals& totals = kept_channel_totals(app);
  // A click takes effect after the list, so every row of a frame is drawn for one view.
  std::optional<View> chosen;
  if (ui::selectable_label(ui, std::holds_alternative<View::All>(app.view.value),
                           fmt::format("⊞ All  ({})", totals.videos)))
    chosen = View{View::All{}};
  if (!app.positions.empty() &&
      ui::selectable_label(ui, std::holds_alternative<View::ContinueWatching>(app.view.value),
                           fmt::format("▶ Continue Watching  ({})", app.positions.size())))
    chosen = View{View::ContinueWatching{}};
  ui::separator(ui);

  std::optional<CheckRequest> request;
  // Built once before the loop, so the count given to the clipper and the mapping in at() describe
  // the same rows.
  const SidebarRows rows(app);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.count()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const auto [i, j] = rows.at(static_cast<std::size_t>(r));
      const ui::IdScope scope(i);
      if (!j) {
        draw_channel_row(app, totals, i, chosen, request, ui);
        continue;
      }
      const Playlist& playlist = app.channels[i].playlists[*j];
      // The scope of i is shared by the channel's row and its playlist rows, so each playlist adds
      // one of its own; two playlists with the same name and count would otherwise clash.
      const ui::IdScope playlist_scope(fmt::format("playlist {}", *j));
      const std::string count = fmt::format("  ({})", playlist.videos.size());
      if (ui::selectable_label_keeping(ui, app.view == View{View::Playlist{i, *j}},
                                       fmt::format("    └ {}{}", playlist.name, count), count))
        chosen = View{View::Playlist{i, *j}};
    }
  }
  clipper.End();
  if (chosen) show_view(app, *chosen);

  if (request) {
    // The stored address takes the same path as one typed into the downloads panel: classified
    // first, then started with that kind.
    const UrlKind kind = classify_url(request->url);
    start_download(app.downloader, request->url, kind);
    app.status = fmt::format("Checking {} for new videos…", request->channel_name);
  }
}

}  // namespace

void draw_channels_panel(LibraryApp& app, UiContext& ui) {
  ui::space(ui, 4.0f);
  ui::heading(ui, "Channels");
  ui::separator(ui);
  ui::begin_scroll_area(ui, "channel_list");
  draw_channel_list(app, ui);
  ui::end_scroll_area(ui);
}

}  // namespace qf
