#include "app/title_index.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "library/library.hpp"

namespace qf {

std::size_t channel_video_count(const Channel& channel) {
  std::size_t n = channel.videos.size();
  for (const Playlist& p : channel.playlists) n += p.videos.size();
  return n;
}

TitleIndex build_title_index(const std::vector<Channel>& channels) {
  TitleIndex index;
  index.entries.reserve(count_videos(channels));
  const auto add = [&](const Video& video) {
    index.entries.push_back({to_lower_unicode(video.title), to_lower_unicode(video.id), 0});
  };
  for (const Channel& channel : channels) for_each_channel_video(channel, add);
  // Comparing the lower-cased forms byte by byte is exactly less_ignoring_case.
  std::vector<std::uint32_t> order(index.entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return index.entries[a].title_lower < index.entries[b].title_lower;
  });
  for (std::uint32_t rank = 0; rank < order.size(); ++rank) index.entries[order[rank]].title_rank = rank;
  index.title_order = std::move(order);
  std::size_t text_size = 0;
  for (const TitleIndexEntry& e : index.entries) text_size += e.title_lower.size() + e.id_lower.size() + 2;
  index.search_text.reserve(text_size);
  index.text_starts.reserve(index.entries.size() + 1);
  for (const TitleIndexEntry& e : index.entries) {
    index.text_starts.push_back(static_cast<std::uint32_t>(index.search_text.size()));
    index.search_text.append(e.title_lower).push_back('\0');
    index.search_text.append(e.id_lower).push_back('\0');
  }
  index.text_starts.push_back(static_cast<std::uint32_t>(index.search_text.size()));
  return index;
}

std::vector<char> matching_entries(const TitleIndex& index, std::string_view filter_text, std::size_t first,
                                   std::size_t last) {
  last = std::min(last, index.entries.size());
  if (first >= last) return {};
  std::vector<char> hits(last - first, filter_text.empty() ? 1 : 0);
  if (filter_text.empty()) return hits;
  const auto holds = [&](const std::string& text) { return text.find(filter_text) != std::string::npos; };
  if (filter_text.find('\0') != std::string_view::npos) {
    // A NUL would match across the separators; such a filter is tested entry by entry.
    for (std::size_t i = first; i < last; ++i)
      hits[i - first] = holds(index.entries[i].title_lower) || holds(index.entries[i].id_lower);
    return hits;
  }
  const char* const text = index.search_text.data();
  const char* at = text + index.text_starts[first];
  const char* const end = text + index.text_starts[last];
  std::size_t entry = first;
  while (at < end) {
    const void* found = memmem(at, static_cast<std::size_t>(end - at), filter_text.data(), filter_text.size());
    if (found == nullptr) break;
    const auto offset = static_cast<std::uint32_t>(static_cast<const char*>(found) - text);
    while (index.text_starts[entry + 1] <= offset) ++entry;
    hits[entry - first] = 1;
    // The rest of this entry cannot add anything: go on with the next one.
    at = text + index.text_starts[entry + 1];
  }
  return hits;
}

void refresh_title_index(TitleIndex& index, const ChannelList& channels) {
  if (index.library_stamp == channels.stamp()) return;
  index = build_title_index(channels);
  index.library_stamp = channels.stamp();
}

}  // namespace qf
