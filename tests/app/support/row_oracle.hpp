#pragma once

// The video list worked out the plain way, nothing kept between calls: what the kept rows must
// equal. Header-only, as the desktop benchmark checks its rows against it too.

#include <optional>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/title_index.hpp"
#include "app/video_rows.hpp"
#include "library/model.hpp"

namespace qf::testing {

// The view's videos that pass the filter (trimmed and lower-cased), in collection order,
// collected view by view as the list is defined; `index` was built from `app.channels`.
inline std::vector<RowRef> oracle_row_refs(const LibraryApp& app, const TitleIndex& index,
                                           std::string_view filter_text) {
  std::vector<RowRef> rows;
  const std::vector<Channel>& channels = app.channels;
  const bool continue_watching = std::holds_alternative<LibraryView::ContinueWatching>(app.view.value);
  const bool all = continue_watching || std::holds_alternative<LibraryView::All>(app.view.value);
  const auto* channel_view = std::get_if<LibraryView::Channel>(&app.view.value);
  const auto* playlist_view = std::get_if<LibraryView::Playlist>(&app.view.value);
  std::size_t i = 0;  // the video's entry in the index, which follows the All order
  const auto visit = [&](const Video& video, const Channel& c, bool in_view) {
    const TitleIndexEntry& entry = index.entries[i++];
    if (!in_view) return;
    std::optional<double> resume;
    if (continue_watching) {
      auto it = app.positions.find(video.id);
      if (it == app.positions.end()) return;
      resume = it->second;
    }
    if (!filter_text.empty() && entry.title_lower.find(filter_text) == std::string_view::npos &&
        entry.id_lower.find(filter_text) == std::string_view::npos)
      return;
    rows.push_back({&video, &c.name, &entry, resume, index.library_stamp});
  };
  for (std::size_t ci = 0; ci < channels.size(); ++ci) {
    const Channel& c = channels[ci];
    const bool whole_channel = all || (channel_view && channel_view->channel == ci);
    for (const Video& v : c.videos) visit(v, c, whole_channel);
    for (std::size_t pi = 0; pi < c.playlists.size(); ++pi) {
      const bool in_view =
          whole_channel || (playlist_view && playlist_view->channel == ci && playlist_view->playlist == pi);
      for (const Video& v : c.playlists[pi].videos) visit(v, c, in_view);
    }
  }
  return rows;
}

// The rows of the list from a fresh index.
inline std::vector<VideoRow> oracle_video_rows(const LibraryApp& app) {
  TitleIndex index = build_title_index(app.channels);
  index.library_stamp = app.channels.stamp();
  const auto refs = ordered_row_refs(app, index, list_filter_text(app.filter));
  std::vector<VideoRow> rows;
  rows.reserve(refs.size());
  for (const RowRef& r : refs) rows.push_back(make_video_row(r, app));
  return rows;
}

}  // namespace qf::testing
