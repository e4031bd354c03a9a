/*
 * Turns the library and the job list into JSON by wrapping model objects in small borrowing
 * records, whose nested lists are lazy views evaluated while write_json_document walks them. For
 * the library, every channel is written to a string of its own, and library_body then strings
 * views of those together with constant punctuation. A later change of watched flags replaces only
 * the affected strings and rebuilds the list of views. The records copy no text, so the model and
 * the watched ids must stay unchanged while a document is written.
 */
#include "web/views.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/channel_walk.hpp"
#include "web/json_writer.hpp"
#include "web/view_members.hpp"

namespace qf {

namespace {

// Must live as long as the program: ChannelSource keeps references to its optionals, and a
// temporary would leave them dangling.
const ChannelMeta kNoMeta;

// The watched set as one flat table holding the ids' bytes: a library document looks every video
// up, and the node-based set's lookups, two cache misses each, would cost most of its time.
class WatchedLookup {
 public:
  explicit WatchedLookup(const WatchedSet& watched) : size_(watched.size()) {
    // The slot count is a power of two, at least 16 and at least twice the number of ids: 100 ids
    // give 256 slots. The mask can then stand in for a modulo, and at least half the slots stay
    // free, which is what ends every probe loop.
    std::size_t slots = 16;
    while (slots < 2 * watched.size()) slots *= 2;
    mask_ = slots - 1;
    slots_.resize(slots);
    // In the set's own order, which follows its nodes in memory more closely than its buckets do.
    for (const std::string& id : watched) insert(id);
  }

  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Only a hint to the processor: it loads the slot where the search for this id will start and
  // changes no result.
  void prefetch(std::string_view id) const {
    __builtin_prefetch(&slots_[std::hash<std::string_view>{}(id)&mask_]);
  }

  // Linear probing from the id's home slot, wrapping at the end of the table. Slots are never
  // freed, so the first unused one proves that the id is absent.
  [[nodiscard]] bool contains(std::string_view id) const {
    const std::size_t hash = std::hash<std::string_view>{}(id);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return false;
      // Comparing the stored hash first spares most text comparisons, and for long ids the jump to
      // memory outside the table.
      if (slot.hash == hash && slot.text() == id) return true;
    }
  }

 private:
  // An id of up to kInline bytes (YouTube's have 11) sits in its slot; a longer one stays in the set.
  static constexpr std::size_t kInline = 14;
  // long_id decides the form: null means the text is in bytes, which has no terminator, so length
  // is needed to read it.
  struct Slot {
    std::size_t hash = 0;
    const std::string* long_id = nullptr;
    char bytes[kInline] = {};
    std::uint8_t length = 0;
    bool used = false;
    [[nodiscard]] std::string_view text() const {
      return long_id ? std::string_view(*long_id) : std::string_view(bytes, length);
    }
  };
  // With 8-byte sizes and pointers this is 8 + 8 + 14 + 1 + 1, without padding; a larger kInline
  // would break it.
  static_assert(sizeof(Slot) == 32);

  // Neither grows the table nor looks for an equal id: the constructor has sized it beforehand,
  // and the set yields each id once.
  void insert(const std::string& id) {
    const std::size_t hash = std::hash<std::string_view>{}(id);
    std::size_t i = hash & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    Slot& slot = slots_[i];
    slot.hash = hash;
    slot.used = true;
    if (id.size() <= kInline) {
      slot.length = static_cast<std::uint8_t>(id.size());
      id.copy(slot.bytes, id.size());
    } else {
      slot.long_id = &id;  // the watched set outlives the lookup
    }
  }

  // Not resized after construction; mask_ is its length minus one, while size_ counts the ids and
  // not the slots.
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// The model's records as the documents read them, borrowed for the time of one document: each
// holds the members its table lists, under the same names.

struct VideoSource {
  // The text members point into the Video, while the numbers and flags are copies.
  std::string_view id;
  std::string_view title;
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> file_size;
  bool has_video = false;
  bool has_live_chat = false;
  bool watched = false;
};

// An empty watched set answers without a lookup.
template <class Watched>
VideoSource video_source(const Video& video, const Watched& watched) {
  return VideoSource{.id = video.id,
                     .title = video.title,
                     .duration_secs = video.duration_secs,
                     .file_size = video.file_size,
                     .has_video = video.has_video_file(),
                     .has_live_chat = video.has_live_chat,
                     .watched = !watched.empty() && watched.contains(video.id)};
}

// Nothing is computed here: each record is built when the writer reaches it. The view refers to
// both arguments, so they must outlive it.
template <class Watched>
auto video_sources(const std::vector<Video>& videos, const Watched& watched) {
  return std::views::transform(videos, [&videos, &watched](const Video& video) {
    // A large library is read from memory, not the cache: ask early for what a later video needs.
    constexpr std::size_t kAhead = 8;
    // The reference points into the vector's contiguous storage, so the address difference is the
    // index. This would fail if the lambda were given a copy.
    const auto index = static_cast<std::size_t>(&video - videos.data());
    if (index + kAhead < videos.size()) {
      const Video& later = videos[index + kAhead];
      __builtin_prefetch(later.title.data());
      // WatchedLookup offers prefetch; a watched type without it, which rewrite_library_pieces may
      // pass, compiles to no call.
      if constexpr (requires { watched.prefetch(later.id); }) watched.prefetch(later.id);
    }
    return video_source(video, watched);
  });
}

// A template because the type of the video view contains a lambda and cannot be written out;
// playlist_source obtains it with decltype.
template <class Videos>
struct PlaylistSource {
  std::string_view name;
  Videos videos;
};

template <class Watched>
auto playlist_source(const Playlist& playlist, const Watched& watched) {
  auto videos = video_sources(playlist.videos, watched);
  return PlaylistSource<decltype(videos)>{.name = playlist.name, .videos = std::move(videos)};
}

// The playlists and videos are lazy views as well, so holding this record costs little however
// large the channel is.
template <class Playlists, class Videos>
struct ChannelSource {
  std::string_view name;
  std::uint64_t total_videos = 0;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> subscriber_count;
  const std::optional<std::string>& uploader;
  const std::optional<std::string>& channel_url;
  Playlists playlists;
  Videos videos;
};

template <class Watched>
auto channel_source(const Channel& channel, const Watched& watched) {
  // Both branches name existing objects, so meta refers to one of them and nothing is copied.
  const ChannelMeta& meta = channel.meta ? *channel.meta : kNoMeta;
  // Each playlist's record, with its own view of videos, is built only when the writer gets to it.
  auto playlists = std::views::transform(
      channel.playlists, [&watched](const Playlist& playlist) { return playlist_source(playlist, watched); });
  auto videos = video_sources(channel.videos, watched);
  return ChannelSource<decltype(playlists), decltype(videos)>{.name = channel.name,
                                                              .total_videos = channel_video_count(channel),
                                                              .size_bytes = channel_total_size(channel),
                                                              .subscriber_count = meta.follower_count,
                                                              .uploader = meta.uploader,
                                                              .channel_url = meta.channel_url,
                                                              .playlists = std::move(playlists),
                                                              .videos = std::move(videos)};
}

struct ProgressItemSource {
  std::string_view label;
  std::string_view url;
  std::string_view state;
  float progress = 0.0f;
  std::string_view last_line;
};

// An empty log has no last element to read, so that case gets an empty text.
ProgressItemSource progress_item_source(const DownloadJob& job) {
  return ProgressItemSource{
      .label = job.label,
      .url = job.url,
      .state = job_state_text(job.state),
      .progress = job.progress,
      .last_line = job.log.empty() ? std::string_view() : std::string_view(job.log.back())};
}

template <class Jobs>
struct ProgressSource {
  Jobs jobs;
};

// Borrows the job list, which must not change until the document is written.
auto progress_source(const Downloader& downloader) {
  auto jobs = std::views::transform(downloader.jobs, progress_item_source);
  return ProgressSource<decltype(jobs)>{.jobs = std::move(jobs)};
}

// These overloads tie each record type to its table at compile time; the argument serves only to
// select one and is not read.
template <class Videos>
constexpr const auto& json_members(const PlaylistSource<Videos>&) {
  return kPlaylistMembers;
}
template <class Playlists, class Videos>
constexpr const auto& json_members(const ChannelSource<Playlists, Videos>&) {
  return kChannelMembers;
}
constexpr const auto& json_members(const VideoSource&) { return kVideoMembers; }
constexpr const auto& json_members(const ProgressItemSource&) { return kProgressItemMembers; }
template <class Jobs>
constexpr const auto& json_members(const ProgressSource<Jobs>&) {
  return kProgressMembers;
}

// The document around the channel records, {"channels":[...]}: each part lies in the program, not
// in a document.
constexpr std::string_view kLibraryOpening = R"({"channels":[)";
constexpr std::string_view kLibrarySeparator = ",";
constexpr std::string_view kLibraryClosing = "]}";

// One channel's record, in a block of exactly its size: `scratch` takes the growth while writing.
template <class Watched>
std::shared_ptr<const std::string> channel_piece(const Channel& channel, const Watched& watched,
                                                 std::string& scratch) {
  // The scratch text is replaced for each channel but keeps its capacity, so later channels seldom
  // need to grow it.
  write_json_document(channel_source(channel, watched), scratch);
  return std::make_shared<const std::string>(scratch);
}

// The parts are views into the strings that the records own, so the body is valid only while those
// shared pointers are held; LibraryPieces keeps both together. Moving the pointers does not move
// the strings.
BodyPieces library_body(const std::vector<std::shared_ptr<const std::string>>& records) {
  BodyPieces body;
  // Enough for every case: three records need 1 + 3 + 2 + 1 = 7 parts of the 8 reserved, and no
  // records need exactly the 2.
  body.parts.reserve(2 * records.size() + 2);
  body.parts.push_back(kLibraryOpening);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) body.parts.push_back(kLibrarySeparator);
    body.parts.push_back(*records[i]);
  }
  body.parts.push_back(kLibraryClosing);
  for (const std::string_view part : body.parts) body.size += part.size();
  return body;
}

template <class Ids>
bool holds_any(const std::vector<Video>& videos, const Ids& ids) {
  return std::ranges::any_of(videos, [&ids](const Video& video) { return ids.contains(video.id); });
}

// Looks through the channel's own videos first, then each playlist, and stops at the first hit.
template <class Ids>
bool holds_any(const Channel& channel, const Ids& ids) {
  return holds_any(channel.videos, ids) || std::ranges::any_of(channel.playlists, [&ids](const Playlist& p) {
           return holds_any(p.videos, ids);
         });
}

}  // namespace

// The lookup is built once for all channels and borrows long ids from the watched set, so it stays
// local to this call.
LibraryPieces write_library_pieces(const std::vector<Channel>& channels, const WatchedSet& watched) {
  const WatchedLookup lookup(watched);
  LibraryPieces pieces;
  pieces.channels.reserve(channels.size());
  std::string scratch;
  for (const Channel& channel : channels) pieces.channels.push_back(channel_piece(channel, lookup, scratch));
  pieces.body = library_body(pieces.channels);
  return pieces;
}

LibraryPieces rewrite_library_pieces(const LibraryPieces& previous, const std::vector<Channel>& channels,
                                     const WatchedSet& watched, const std::vector<std::string>& changed) {
  // Records are paired with channels by position, so the list must keep the order that the
  // previous pieces were written in. A different count rules that out, and everything is written
  // anew.
  if (previous.channels.size() != channels.size()) return write_library_pieces(channels, watched);
  const std::unordered_set<std::string_view> ids(changed.begin(), changed.end());
  // Copies the pointers, not the texts: the previous pieces stay intact for whoever still uses
  // them.
  LibraryPieces pieces{.channels = previous.channels, .body = {}};
  std::string scratch;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // Uses the watched set directly, since building a WatchedLookup would walk all its ids even
    // when only one channel changes.
    if (holds_any(channels[i], ids)) pieces.channels[i] = channel_piece(channels[i], watched, scratch);
  }
  // Replaced records have new addresses and perhaps new lengths ("true" against "false"), so the
  // views and the total size are made again.
  pieces.body = library_body(pieces.channels);
  return pieces;
}

void write_progress_json(const Downloader& downloader, std::string& out) {
  write_json_document(progress_source(downloader), out);
}

}  // namespace qf
