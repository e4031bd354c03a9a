/*
 * Draws the Channels panel and turns clicks into a new app.view. Each drawing pass walks
 * app.channels, and the rows carry the channel and playlist indexes that the view stores. A
 * context menu does not start a download itself: it fills a request that draw_channel_list acts on
 * once all rows are drawn.
 */
#include "app/channel_sidebar.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "app/formatting.hpp"
#include "app/layout.hpp"
#include "app/panels.hpp"
#include "app/widgets.hpp"
#include "library/library.hpp"
#include "process.hpp"
#include "text.hpp"

namespace qf {

std::uint64_t channel_total_size(const Channel& channel) {
  std::uint64_t total = 0;
  for (const Video& v : channel.videos) total += v.file_size.value_or(0);
  // Playlist videos are held apart from the channel's own, so both lists are summed.
  for (const Playlist& p : channel.playlists)
    for (const Video& v : p.videos) total += v.file_size.value_or(0);
  return total;
}

namespace {

// Holds copies of the strings, so it does not point into the channel list.
struct CheckRequest {
  std::string url;
  std::string channel_name;
};

// Counts loose and playlist videos together: 3 loose ones and playlists of 2 and 4 give 9.
std::size_t channel_video_count(const Channel& c) {
  std::size_t n = c.videos.size();
  for (const Playlist& p : c.playlists) n += p.videos.size();
  return n;
}

// Without a stored URL the check button is drawn disabled with a hint. With one, a click only
// fills `request`; the caller starts the download.
void draw_channel_context_menu(const std::optional<std::string>& url, std::optional<CheckRequest>& request,
                               const std::string& name, const std::vector<Channel>& channels,
                               std::size_t index, UiContext& ui) {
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
    // A failed launch is reported on stderr only, and the menu closes either way.
    if (auto started = spawn_detached("xdg-open", {channels[index].path.native()}); !started)
      std::fputs(fmt::format("xdg-open: {}\n", started.error().text).c_str(), stderr);
    ui::close_menu();
  }
}

// Drops the selected video too, even when the row clicked is the view already shown.
void show_view(LibraryApp& app, LibraryView view) {
  app.view = view;
  app.selected_id.reset();
}

void draw_channel_list(LibraryApp& app, UiContext& ui) {
  using View = LibraryView;
  if (ui::selectable_label(ui, std::holds_alternative<View::All>(app.view.value),
                           fmt::format("⊞ All  ({})", count_videos(app.channels))))
    show_view(app, {View::All{}});
  // With no saved positions the row is not drawn at all.
  if (!app.positions.empty() &&
      ui::selectable_label(ui, std::holds_alternative<View::ContinueWatching>(app.view.value),
                           fmt::format("▶ Continue Watching  ({})", app.positions.size())))
    show_view(app, {View::ContinueWatching{}});
  ui::separator(ui);

  std::optional<CheckRequest> request;
  for (std::size_t i = 0; i < app.channels.size(); ++i) {
    const Channel& channel = app.channels[i];
    // Scoped by index, so channels with the same name keep separate widget ids.
    const ui::IdScope scope(i);
    // Playlists stay listed for the view as it was before this row's click.
    const View before = app.view;
    const std::uint64_t size = channel_total_size(channel);
    // A total of 0 leaves the size out of the label instead of showing an empty figure.
    const std::string size_part = size > 0 ? fmt::format(" · {}", format_size(size)) : std::string();
    const bool clicked = ui::selectable_label(
        ui, before == View{View::Channel{i}},
        fmt::format("{}  ({}{})", channel.name, channel_video_count(channel), size_part));
    ui::hover_text(ui, path_text(channel.path));
    if (ui::begin_context_menu("channel_menu")) {
      // Stays empty when the channel has no metadata, which disables the check button.
      std::optional<std::string> url;
      if (channel.meta) url = channel.meta->channel_url;
      draw_channel_context_menu(url, request, channel.name, app.channels, i, ui);
      ui::end_context_menu();
    }
    if (clicked) show_view(app, {View::Channel{i}});

    const auto* playlist_view = std::get_if<View::Playlist>(&before.value);
    // A channel is open for its own view and for any of its playlists. With playlist 0 of channel
    // 2 shown, row 2 is not highlighted but its playlists are listed. A click on a closed channel
    // therefore opens it on the next pass.
    const bool expanded = before == View{View::Channel{i}} || (playlist_view && playlist_view->channel == i);
    if (!expanded) continue;
    for (std::size_t j = 0; j < channel.playlists.size(); ++j) {
      const Playlist& playlist = channel.playlists[j];
      const ui::IdScope playlist_scope(fmt::format("playlist {}", j));
      // Compares with app.view, not `before`, so a click on the channel's row removes the playlist
      // highlight at once.
      if (ui::selectable_label(ui, app.view == View{View::Playlist{i, j}},
                               fmt::format("    └ {}  ({})", playlist.name, playlist.videos.size())))
        show_view(app, {View::Playlist{i, j}});
    }
  }

  // Runs after the loop, at most once a pass.
  if (request) {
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
  // The heading stays outside the scroll area, so it remains in place while the list scrolls.
  ui::begin_scroll_area(ui, "channel_list");
  draw_channel_list(app, ui);
  ui::end_scroll_area(ui);
}

}  // namespace qf
