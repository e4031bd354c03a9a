#include "app/video_rows.hpp"

#include <algorithm>

#include "library/library.hpp"

namespace qf {

std::string_view trimmed_filter(std::string_view filter) { return trim_unicode_space(filter); }

std::string list_filter_text(std::string_view filter) { return to_lower_unicode(trimmed_filter(filter)); }

bool shows_channel_names(const LibraryView& view) {
  return std::holds_alternative<LibraryView::All>(view.value) ||
         std::holds_alternative<LibraryView::ContinueWatching>(view.value);
}

namespace {

struct Collector {
  const LibraryApp& app;
  std::string_view filter;
  bool only_resumable;
  std::vector<RowRef>& out;

  void add(const Video& video, const std::string& channel_name, const TitleIndexEntry& entry) const {
    // Only Continue Watching needs the position before a row is drawn.
    std::optional<double> resume;
    if (only_resumable) {
      auto it = app.positions.find(video.id);
      if (it == app.positions.end()) return;
      resume = it->second;
    }
    if (!filter.empty() && entry.title_lower.find(filter) == std::string::npos &&
        entry.id_lower.find(filter) == std::string::npos)
      return;
    out.push_back({&video, &channel_name, &entry, resume});
  }

  // Channel `c`'s videos, its own then its playlists', starting at `first` in the index.
  void add_channel(const Channel& c, const TitleIndex& index, std::size_t first) const {
    std::size_t i = first;
    for (const Video& v : c.videos) add(v, c.name, index.entries[i++]);
    for (const Playlist& p : c.playlists)
      for (const Video& v : p.videos) add(v, c.name, index.entries[i++]);
  }
};

std::size_t channel_video_count(const Channel& c) {
  std::size_t n = c.videos.size();
  for (const Playlist& p : c.playlists) n += p.videos.size();
  return n;
}

std::size_t first_index_of(const std::vector<Channel>& channels, std::size_t channel) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < channel; ++i) first += channel_video_count(channels[i]);
  return first;
}

}  // namespace

std::vector<RowRef> collect_row_refs(const LibraryApp& app, const TitleIndex& index, std::string_view filter_text) {
  std::vector<RowRef> rows;
  const auto& channels = app.channels;
  const bool continue_watching = std::holds_alternative<LibraryView::ContinueWatching>(app.view.value);
  if (continue_watching && app.positions.empty()) return rows;
  const Collector collect{app, filter_text, continue_watching, rows};
  if (std::holds_alternative<LibraryView::All>(app.view.value) || continue_watching) {
    rows.reserve(index.entries.size());
    std::size_t first = 0;
    for (const Channel& c : channels) {
      collect.add_channel(c, index, first);
      first += channel_video_count(c);
    }
  } else if (const auto* v = std::get_if<LibraryView::Channel>(&app.view.value)) {
    if (v->channel < channels.size())
      collect.add_channel(channels[v->channel], index, first_index_of(channels, v->channel));
  } else if (const auto* p = std::get_if<LibraryView::Playlist>(&app.view.value)) {
    if (p->channel < channels.size() && p->playlist < channels[p->channel].playlists.size()) {
      const Channel& c = channels[p->channel];
      std::size_t i = first_index_of(channels, p->channel) + c.videos.size();
      for (std::size_t j = 0; j < p->playlist; ++j) i += c.playlists[j].videos.size();
      for (const Video& video : c.playlists[p->playlist].videos) collect.add(video, c.name, index.entries[i++]);
    }
  }
  return rows;
}

void sort_row_refs(std::vector<RowRef>& rows, const LibraryView& view, SortMode mode) {
  if (rows.size() < 2) return;
  const auto by = [&rows](auto key, bool descending) {
    std::stable_sort(rows.begin(), rows.end(), [&](const RowRef& a, const RowRef& b) {
      return descending ? key(b) < key(a) : key(a) < key(b);
    });
  };
  if (std::holds_alternative<LibraryView::ContinueWatching>(view.value)) {
    by([](const RowRef& r) { return r.resume_secs.value_or(0.0); }, true);
    return;
  }
  const auto duration = [](const RowRef& r) { return r.video->duration_secs.value_or(0.0); };
  const auto size = [](const RowRef& r) { return r.video->file_size.value_or(0); };
  switch (mode) {
    case SortMode::Title:
      // Ranks come from a stable sort in collection order, so ties keep that order here too.
      by([](const RowRef& r) { return r.entry->title_rank; }, false);
      break;
    case SortMode::Shortest:
      by(duration, false);
      break;
    case SortMode::Longest:
      by(duration, true);
      break;
    case SortMode::Smallest:
    case SortMode::Largest:
      by(size, false);
      if (mode == SortMode::Largest) std::reverse(rows.begin(), rows.end());
      break;
  }
}

VideoRow make_video_row(const RowRef& ref, const LibraryApp& app) {
  const Video& v = *ref.video;
  std::optional<double> resume;
  if (auto it = app.positions.find(v.id); it != app.positions.end()) resume = it->second;
  return VideoRow{v.duration_secs,  v.file_size,      resume,              *ref.channel_name,
                  v.title,          v.id,             v.video_path,        v.thumbnail_path,
                  v.has_live_chat,  app.watched.contains(v.id)};
}

std::vector<VideoRow> build_video_rows(const LibraryApp& app, const TitleIndex& index) {
  auto refs = collect_row_refs(app, index, list_filter_text(app.filter));
  sort_row_refs(refs, app.view, app.sort_mode);
  std::vector<VideoRow> rows;
  rows.reserve(refs.size());
  for (const RowRef& r : refs) rows.push_back(make_video_row(r, app));
  return rows;
}

}  // namespace qf
