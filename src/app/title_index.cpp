#include "app/title_index.hpp"

#include <algorithm>
#include <numeric>

#include "library/library.hpp"

namespace qf {

namespace {

template <class F>
void for_each_video(const std::vector<Channel>& channels, F&& f) {
  for (const Channel& channel : channels) {
    for (const Video& video : channel.videos) f(video);
    for (const Playlist& playlist : channel.playlists)
      for (const Video& video : playlist.videos) f(video);
  }
}

bool index_matches(const TitleIndex& index, const std::vector<Channel>& channels) {
  if (index.entries.size() != count_videos(channels)) return false;
  std::size_t i = 0;
  bool same = true;
  for_each_video(channels, [&](const Video& video) {
    if (!same) return;
    const TitleIndexEntry& e = index.entries[i++];
    same = e.title == video.title && e.id == video.id;
  });
  return same;
}

}  // namespace

void refresh_title_index(TitleIndex& index, const std::vector<Channel>& channels) {
  if (index_matches(index, channels)) return;
  index.entries.clear();
  index.title_order.clear();
  index.entries.reserve(count_videos(channels));
  for_each_video(channels, [&](const Video& video) {
    index.entries.push_back(
        {video.title, video.id, to_lower_unicode(video.title), to_lower_unicode(video.id), 0});
  });
  // Comparing the lower-cased forms byte by byte is exactly less_ignoring_case.
  std::vector<std::uint32_t> order(index.entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return index.entries[a].title_lower < index.entries[b].title_lower;
  });
  for (std::uint32_t rank = 0; rank < order.size(); ++rank) index.entries[order[rank]].title_rank = rank;
  index.title_order = std::move(order);
}

}  // namespace qf
