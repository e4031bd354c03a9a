/*
 * Turns the library and the current view, filter and sort order into an ordered list of row
 * references. Each reference points into the channels and into the title index, whose entries
 * follow the walk over all channel videos; that shared numbering lets orders and filter hits
 * computed for the whole library serve a single channel or playlist. The index is refreshed first,
 * then the kept rows are reused, narrowed or built again. References are valid only for the
 * library they were built from, which is why they carry its stamp.
 */
#include "app/video_rows.hpp"

#include <algorithm>

#include "library/channel_walk.hpp"
#include "library/unicode_text.hpp"

namespace qf {

std::string_view trimmed_filter(std::string_view filter) { return trim_unicode_space(filter); }

std::string list_filter_text(std::string_view filter) { return to_lower_unicode(trimmed_filter(filter)); }

bool shows_channel_names(const LibraryView& view) {
  return std::holds_alternative<LibraryView::All>(view.value) ||
         std::holds_alternative<LibraryView::ContinueWatching>(view.value);
}

namespace {

// Unfiltered rows of channel `c`, whose stretch of the index starts at `first`, in index order.
void append_channel_refs(std::vector<RowRef>& out, const Channel& c, const TitleIndex& index,
                         std::size_t first) {
  // Index entry and video are matched by counting alone, so the walk must visit videos in the
  // order the index was built in.
  std::size_t i = first;
  for_each_channel_video(c, [&](const Video& v) {
    out.push_back({&v, &c.name, &index.entries[i++], std::nullopt, index.library_stamp});
  });
}

// Unfiltered rows of the whole library, one per entry of `index`, in index order.
std::vector<RowRef> library_refs(const std::vector<Channel>& channels, const TitleIndex& index) {
  std::vector<RowRef> refs;
  // The number of rows so far is also the index position where the next channel starts: with
  // channels of 3 and 2 videos, the calls get 0 and 3.
  refs.reserve(index.entries.size());
  for (const Channel& c : channels) append_channel_refs(refs, c, index, refs.size());
  return refs;
}

// The caller must have checked that the channel exists, as the loop reads every channel before it.
std::size_t first_index_of(const std::vector<Channel>& channels, std::size_t channel) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < channel; ++i) first += channel_video_count(channels[i]);
  return first;
}

// Continue Watching's rows before they are sorted: the videos with a saved position that pass
// the filter, in library order.
std::vector<RowRef> resumable_row_refs(const LibraryApp& app, const TitleIndex& index,
                                       std::string_view filter_text) {
  std::vector<RowRef> rows;
  if (app.positions.empty()) return rows;
  rows.reserve(index.entries.size());
  std::size_t i = 0;
  for (const Channel& c : app.channels) {
    for_each_channel_video(c, [&](const Video& v) {
      // The counter moves on for every video, also for those left out; otherwise later videos
      // would be paired with the wrong entries.
      const TitleIndexEntry& entry = index.entries[i++];
      auto it = app.positions.find(v.id);
      if (it != app.positions.end() && entry_passes_filter(entry, filter_text))
        rows.push_back({&v, &c.name, &entry, it->second, index.library_stamp});
    });
  }
  return rows;
}

// Stable sort by a key: the keys are gathered first, so the comparisons never chase row pointers.
template <class Key>
void sort_by_key(std::vector<RowRef>& rows, Key key, bool descending) {
  using K = decltype(key(rows.front()));
  std::vector<std::pair<K, std::uint32_t>> keyed;
  keyed.reserve(rows.size());
  for (std::uint32_t i = 0; i < rows.size(); ++i) keyed.emplace_back(key(rows[i]), i);
  // Ties fall back to the position, which is what a stable sort keeps.
  std::sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    // Descending swaps only the key comparison, so equal keys stay in their old order: keys 5, 9,
    // 5 give positions 1, 0, 2.
    if (a.first != b.first) return descending ? b.first < a.first : a.first < b.first;
    return a.second < b.second;
  });
  std::vector<RowRef> sorted;
  sorted.reserve(rows.size());
  for (const auto& k : keyed) sorted.push_back(rows[k.second]);
  rows = std::move(sorted);
}

}  // namespace

void sort_row_refs(std::vector<RowRef>& rows, const LibraryView& view, SortMode mode) {
  if (rows.size() < 2) return;
  // The chosen sort mode has no effect here; the furthest resume position comes first.
  if (std::holds_alternative<LibraryView::ContinueWatching>(view.value)) {
    sort_by_key(
        rows, [](const RowRef& r) { return r.resume_secs.value_or(0.0); }, true);
    return;
  }
  // An unknown duration or size counts as 0, so such videos lead Shortest and Smallest and end
  // Longest and Largest.
  const auto duration = [](const RowRef& r) { return r.video->duration_secs.value_or(0.0); };
  const auto size = [](const RowRef& r) { return r.video->file_size.value_or(0); };
  switch (mode) {
    case SortMode::Title:
      // Ranks come from a stable sort in collection order, so ties keep that order here too.
      sort_by_key(
          rows, [](const RowRef& r) { return r.entry->title_rank; }, false);
      break;
    case SortMode::Shortest:
      sort_by_key(rows, duration, false);
      break;
    case SortMode::Longest:
      sort_by_key(rows, duration, true);
      break;
    case SortMode::Smallest:
    case SortMode::Largest:
      // Largest is the exact reverse of Smallest, ties included: sizes 5, 5, 9 give positions 0,
      // 1, 2 and then 2, 1, 0. This lets library_order keep one order for both, while Longest,
      // whose ties stay forward, needs its own.
      sort_by_key(rows, size, false);
      if (mode == SortMode::Largest) std::reverse(rows.begin(), rows.end());
      break;
  }
}

VideoRow make_video_row(const RowRef& ref, const LibraryApp& app) {
  // The stamp is compared before any pointer in the reference is followed.
  check_kept_stamp(ref.library_stamp, app.channels.stamp());
  const Video& v = *ref.video;
  std::optional<double> resume;
  // Looked up afresh, because rows outside Continue Watching carry no position and are not rebuilt
  // when one changes.
  if (auto it = app.positions.find(v.id); it != app.positions.end()) resume = it->second;
  return VideoRow{
      v.duration_secs, v.file_size,        resume,          *ref.channel_name,         v.title, v.id,
      v.video_path(),  v.thumbnail_path(), v.has_live_chat, app.watched.contains(v.id)};
}

const std::vector<std::uint32_t>& library_order(TitleIndex& index, const std::vector<Channel>& channels,
                                                SortMode mode) {
  if (mode == SortMode::Title) return index.title_order;
  const bool by_size = mode == SortMode::Smallest || mode == SortMode::Largest;
  std::vector<std::uint32_t>& order = by_size                      ? index.smallest_order
                                      : mode == SortMode::Shortest ? index.shortest_order
                                                                   : index.longest_order;
  // A full-length order counts as already sorted. Only the length is compared, so the index must
  // drop these orders when it is rebuilt for a changed library.
  if (order.size() == index.entries.size()) return order;
  // One row per entry, in index order, so sort_row_refs gives exactly the list's order.
  std::vector<RowRef> all = library_refs(channels, index);
  sort_row_refs(all, {}, by_size ? SortMode::Smallest : mode);
  order.clear();
  order.reserve(all.size());
  // Each row's entry pointer, less the start of the entries, is its position in the index.
  for (const RowRef& r : all) order.push_back(static_cast<std::uint32_t>(r.entry - index.entries.data()));
  return order;
}

std::vector<RowRef> ordered_row_refs(const LibraryApp& app, TitleIndex& index, std::string_view filter_text) {
  if (std::holds_alternative<LibraryView::ContinueWatching>(app.view.value)) {
    auto rows = resumable_row_refs(app, index, filter_text);
    sort_row_refs(rows, app.view, app.sort_mode);
    return rows;
  }
  // Every other view is one stretch of the index; walk the library order and keep that stretch.
  const std::vector<Channel>& channels = app.channels;
  std::size_t first = 0;
  std::vector<RowRef> stretch;
  if (std::holds_alternative<LibraryView::All>(app.view.value)) {
    stretch = library_refs(channels, index);
  } else if (const auto* v = std::get_if<LibraryView::Channel>(&app.view.value)) {
    // A view whose channel or playlist is gone yields an empty list.
    if (v->channel >= channels.size()) return {};
    first = first_index_of(channels, v->channel);
    append_channel_refs(stretch, channels[v->channel], index, first);
  } else if (const auto* p = std::get_if<LibraryView::Playlist>(&app.view.value)) {
    if (p->channel >= channels.size() || p->playlist >= channels[p->channel].playlists.size()) return {};
    const Channel& c = channels[p->channel];
    // A channel's own videos come before its playlists in the index. With 10 videos in earlier
    // channels, 4 of its own and playlists of 3 and 5, the second playlist starts at 10 + 4 + 3 =
    // 17.
    first = first_index_of(channels, p->channel) + c.videos.size();
    for (std::size_t j = 0; j < p->playlist; ++j) first += c.playlists[j].videos.size();
    std::size_t i = first;
    for (const Video& video : c.playlists[p->playlist].videos)
      stretch.push_back({&video, &c.name, &index.entries[i++], std::nullopt, index.library_stamp});
  }
  const std::vector<char> keep = matching_entries(index, filter_text, first, first + stretch.size());
  std::vector<RowRef> rows;
  rows.reserve(stretch.size());
  // Maps a library position to one in the stretch. For a stretch of 5 starting at 17, position 19
  // is row 2, and 22 is outside and skipped.
  const auto take = [&](std::uint32_t i) {
    if (i >= first && i < first + stretch.size() && keep[i - first]) rows.push_back(stretch[i - first]);
  };
  const std::vector<std::uint32_t>& order = library_order(index, channels, app.sort_mode);
  if (app.sort_mode == SortMode::Largest) {
    std::for_each(order.rbegin(), order.rend(), take);
  } else {
    std::for_each(order.begin(), order.end(), take);
  }
  return rows;
}

ListQuery list_query(const LibraryApp& app) { return {app.view, app.sort_mode, app.filter}; }

const std::vector<RowRef>& kept_row_refs(LibraryApp& app) {
  KeptRows& kept = app.list;
  // Has to come first, since the rows built or tested below point into the index's entries.
  refresh_title_index(kept.index, app.channels);
  // Positions decide which rows there are, and their order, only in Continue Watching.
  const std::uint64_t positions =
      std::holds_alternative<LibraryView::ContinueWatching>(app.view.value) ? app.positions.stamp() : 0;
  ListQuery query = list_query(app);
  // True when nothing but the filter can differ from the last call.
  const bool same_rows_source = kept.query && kept.library_stamp == app.channels.stamp() &&
                                kept.positions_stamp == positions && kept.query->view == query.view &&
                                kept.query->sort == query.sort;
  // The query holds the filter as typed, so an added trailing space gets past this test, but it
  // then takes the narrowing branch and removes nothing.
  if (same_rows_source && kept.query->filter == query.filter) return kept.refs;
  std::string filter_text = list_filter_text(app.filter);
  const TitleIndexEntry* const entries = kept.index.entries.data();
  const auto hits = [&] { return matching_entries(kept.index, filter_text, 0, kept.index.entries.size()); };
  const auto passes = [entries](const std::vector<char>& h, const RowRef& r) {
    return h[static_cast<std::size_t>(r.entry - entries)] != 0;
  };
  // The old text may sit anywhere in the new one: "cat" to "a cats" narrows the kept rows, while
  // "cat" to "ca" could need rows already dropped and goes on to the branches below.
  if (same_rows_source && filter_text.find(kept.filter_text) != std::string::npos) {
    // A filter that holds the last one passes a subset of its rows, in the same order. A few
    // rows are tested one by one; many, by one search through the whole library's text.
    if (kept.refs.size() * 8 < kept.index.entries.size()) {
      // With 1000 entries, up to 124 kept rows come this way (124 * 8 = 992); from 125 on the
      // whole library is searched at once.
      std::erase_if(kept.refs, [&](const RowRef& r) { return !entry_passes_filter(*r.entry, filter_text); });
    } else {
      const std::vector<char> h = hits();
      std::erase_if(kept.refs, [&](const RowRef& r) { return !passes(h, r); });
    }
  } else if (std::holds_alternative<LibraryView::All>(app.view.value)) {
    // The unfiltered rows are kept apart from the shown ones, so shortening or replacing the
    // filter picks from them without ordering the library again.
    if (kept.library_rows_stamp != app.channels.stamp() || kept.library_sort != app.sort_mode) {
      kept.library_rows = ordered_row_refs(app, kept.index, {});
      kept.library_sort = app.sort_mode;
      kept.library_rows_stamp = app.channels.stamp();
    }
    if (filter_text.empty()) {
      kept.refs = kept.library_rows;
    } else {
      const std::vector<char> h = hits();
      kept.refs.clear();
      for (const RowRef& r : kept.library_rows)
        if (passes(h, r)) kept.refs.push_back(r);
    }
  } else {
    kept.refs = ordered_row_refs(app, kept.index, filter_text);
  }
  // Recorded only after the rows are done, because the hits lambda reads filter_text by reference
  // and the narrowing test needs the previous values.
  kept.query = std::move(query);
  kept.filter_text = std::move(filter_text);
  kept.library_stamp = app.channels.stamp();
  kept.positions_stamp = positions;
  // The next call may change this same vector, so callers should not hold the reference beyond it.
  return kept.refs;
}

}  // namespace qf
