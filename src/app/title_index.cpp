#include "app/title_index.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "library/channel_walk.hpp"
#include "library/unicode_text.hpp"

namespace qf {

namespace {

// The first place of `needle` (at least 2 bytes) in [at, end), or null. Sixteen places at a
// time are tested for the needle's first and last byte; only those that hold both are compared.
// glibc's memmem, a general search, takes about twice as long over the library's text.
const char* find_text(const char* at, const char* end, std::string_view needle) {
  const std::size_t n = needle.size();
  const std::size_t size = static_cast<std::size_t>(end - at);
  if (size < n) return nullptr;
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; i + n - 1 + 16 <= size; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      const char* candidate = at + i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(candidate + 1, needle.data() + 1, n - 2) == 0) return candidate;
    }
  }
#endif
  return static_cast<const char*>(memmem(at + i, size - i, needle.data(), n));
}

}  // namespace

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
  if (filter_text.find('\0') != std::string_view::npos) {
    // A NUL would match across the separators; such a filter is tested entry by entry.
    for (std::size_t i = first; i < last; ++i) hits[i - first] = entry_passes_filter(index.entries[i], filter_text);
    return hits;
  }
  const char* const text = index.search_text.data();
  const char* at = text + index.text_starts[first];
  const char* const end = text + index.text_starts[last];
  std::size_t entry = first;
  while (at < end) {
    const char* found = filter_text.size() == 1
                            ? static_cast<const char*>(
                                  std::memchr(at, filter_text.front(), static_cast<std::size_t>(end - at)))
                            : find_text(at, end, filter_text);
    if (found == nullptr) break;
    const auto offset = static_cast<std::uint32_t>(found - text);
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
