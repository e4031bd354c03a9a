#include "web/views.hpp"

#include <algorithm>
#include <functional>
#include <ranges>
#include <string_view>
#include <unordered_set>

#include "web/json_writer.hpp"

namespace qf {

// The member table of each JSON record. An accessor reads its member from either form of the
// record: the view record, or the model seen through the borrowed sources below, whose members
// carry the same names.

inline constexpr auto kVideoMembers =
    json_table(json_member<JsonKind::Text>(
                   "id", [](const auto& v) -> const auto& { return v.id; }),
               json_member<JsonKind::Text>(
                   "title", [](const auto& v) -> const auto& { return v.title; }),
               json_member<JsonKind::OptionalDouble>(
                   "duration_secs", [](const auto& v) -> const auto& { return v.duration_secs; }),
               json_member<JsonKind::OptionalUnsigned>(
                   "file_size", [](const auto& v) -> const auto& { return v.file_size; }),
               json_member<JsonKind::Boolean>("has_video", [](const auto& v) { return v.has_video; }),
               json_member<JsonKind::Boolean>("has_live_chat", [](const auto& v) { return v.has_live_chat; }),
               json_member<JsonKind::Boolean>("watched", [](const auto& v) { return v.watched; }));

inline constexpr auto kPlaylistMembers =
    json_table(json_member<JsonKind::Text>(
                   "name", [](const auto& p) -> const auto& { return p.name; }),
               json_member<JsonKind::Records>(
                   "videos", [](const auto& p) -> const auto& { return p.videos; }));

inline constexpr auto kChannelMembers =
    json_table(json_member<JsonKind::Text>(
                   "name", [](const auto& c) -> const auto& { return c.name; }),
               json_member<JsonKind::Unsigned>("total_videos", [](const auto& c) { return c.total_videos; }),
               json_member<JsonKind::Unsigned>("size_bytes", [](const auto& c) { return c.size_bytes; }),
               json_member<JsonKind::OptionalUnsigned>(
                   "subscriber_count", [](const auto& c) -> const auto& { return c.subscriber_count; }),
               json_member<JsonKind::OptionalText>(
                   "uploader", [](const auto& c) -> const auto& { return c.uploader; }),
               json_member<JsonKind::OptionalText>(
                   "channel_url", [](const auto& c) -> const auto& { return c.channel_url; }),
               json_member<JsonKind::Records>(
                   "playlists", [](const auto& c) -> const auto& { return c.playlists; }),
               json_member<JsonKind::Records>(
                   "videos", [](const auto& c) -> const auto& { return c.videos; }));

inline constexpr auto kLibraryMembers = json_table(json_member<JsonKind::Records>(
    "channels", [](const auto& l) -> const auto& { return l.channels; }));

inline constexpr auto kProgressItemMembers =
    json_table(json_member<JsonKind::Text>(
                   "label", [](const auto& j) -> const auto& { return j.label; }),
               json_member<JsonKind::Text>(
                   "url", [](const auto& j) -> const auto& { return j.url; }),
               json_member<JsonKind::Text>(
                   "state", [](const auto& j) -> const auto& { return j.state; }),
               json_member<JsonKind::Float>("progress", [](const auto& j) { return j.progress; }),
               json_member<JsonKind::Text>(
                   "last_line", [](const auto& j) -> const auto& { return j.last_line; }));

inline constexpr auto kProgressMembers = json_table(json_member<JsonKind::Records>(
    "jobs", [](const auto& p) -> const auto& { return p.jobs; }));

template <class Text>
constexpr const auto& json_members(const BasicVideoView<Text>&) {
  return kVideoMembers;
}
constexpr const auto& json_members(const PlaylistView&) { return kPlaylistMembers; }
constexpr const auto& json_members(const ChannelView&) { return kChannelMembers; }
constexpr const auto& json_members(const LibraryResponse&) { return kLibraryMembers; }
constexpr const auto& json_members(const ProgressItem&) { return kProgressItemMembers; }
constexpr const auto& json_members(const ProgressResponse&) { return kProgressMembers; }

namespace {

const ChannelMeta kNoMeta;

// The watched set as one flat table holding the ids' bytes: a library document looks every video
// up, and the node-based set's lookups, two cache misses each, would cost most of its time.
class WatchedLookup {
 public:
  explicit WatchedLookup(const WatchedSet& watched) : size_(watched.size()) {
    std::size_t slots = 16;
    while (slots < 2 * watched.size()) slots *= 2;
    mask_ = slots - 1;
    slots_.resize(slots);
    // In the set's own order, which follows its nodes in memory more closely than its buckets do.
    for (const std::string& id : watched) insert(id);
  }

  [[nodiscard]] bool empty() const { return size_ == 0; }

  void prefetch(std::string_view id) const {
    __builtin_prefetch(&slots_[std::hash<std::string_view>{}(id)&mask_]);
  }

  [[nodiscard]] bool contains(std::string_view id) const {
    const std::size_t hash = std::hash<std::string_view>{}(id);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return false;
      if (slot.hash == hash && slot.text() == id) return true;
    }
  }

 private:
  // An id of up to kInline bytes (YouTube's have 11) sits in its slot; a longer one stays in the set.
  static constexpr std::size_t kInline = 14;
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
  static_assert(sizeof(Slot) == 32);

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

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// The model's records as the views read them, borrowed for the time of one document.

using VideoSource = BasicVideoView<std::string_view>;

// An empty watched set answers without a lookup.
template <class Watched>
VideoSource video_source(const Video& video, const Watched& watched) {
  return VideoSource{video.id,
                     video.title,
                     video.duration_secs,
                     video.file_size,
                     video.has_video_file(),
                     video.has_live_chat,
                     !watched.empty() && watched.contains(video.id)};
}

template <class Watched>
auto video_sources(const std::vector<Video>& videos, const Watched& watched) {
  return std::views::transform(videos, [&videos, &watched](const Video& video) {
    // A large library is read from memory, not the cache: ask early for what a later video needs.
    constexpr std::size_t kAhead = 8;
    const auto index = static_cast<std::size_t>(&video - videos.data());
    if (index + kAhead < videos.size()) {
      const Video& later = videos[index + kAhead];
      __builtin_prefetch(later.title.data());
      if constexpr (requires { watched.prefetch(later.id); }) watched.prefetch(later.id);
    }
    return video_source(video, watched);
  });
}

template <class Videos>
struct PlaylistSource {
  std::string_view name;
  Videos videos;
};

template <class Watched>
auto playlist_source(const Playlist& playlist, const Watched& watched) {
  auto videos = video_sources(playlist.videos, watched);
  return PlaylistSource<decltype(videos)>{playlist.name, std::move(videos)};
}

std::uint64_t known_size(const std::vector<Video>& videos) {
  std::uint64_t sum = 0;
  for (const auto& video : videos) sum += video.file_size.value_or(0);
  return sum;
}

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
  std::uint64_t total = channel.videos.size();
  std::uint64_t size = known_size(channel.videos);
  for (const auto& playlist : channel.playlists) {
    total += playlist.videos.size();
    size += known_size(playlist.videos);
  }
  const ChannelMeta& meta = channel.meta ? *channel.meta : kNoMeta;
  auto playlists = std::views::transform(
      channel.playlists, [&watched](const Playlist& playlist) { return playlist_source(playlist, watched); });
  auto videos = video_sources(channel.videos, watched);
  return ChannelSource<decltype(playlists), decltype(videos)>{channel.name,
                                                              total,
                                                              size,
                                                              meta.follower_count,
                                                              meta.uploader,
                                                              meta.channel_url,
                                                              std::move(playlists),
                                                              std::move(videos)};
}

template <class Channels>
struct LibrarySource {
  Channels channels;
};

auto library_source(const std::vector<Channel>& channels, const WatchedLookup& watched) {
  auto sources = std::views::transform(
      channels, [&watched](const Channel& channel) { return channel_source(channel, watched); });
  return LibrarySource<decltype(sources)>{std::move(sources)};
}

struct ProgressItemSource {
  std::string_view label;
  std::string_view url;
  std::string_view state;
  float progress = 0.0f;
  std::string_view last_line;
};

ProgressItemSource progress_item_source(const DownloadJob& job) {
  return ProgressItemSource{job.label, job.url, job_state_text(job.state), job.progress,
                            job.log.empty() ? std::string_view() : std::string_view(job.log.back())};
}

template <class Jobs>
struct ProgressSource {
  Jobs jobs;
};

auto progress_source(const Downloader& downloader) {
  auto jobs = std::views::transform(downloader.jobs, progress_item_source);
  return ProgressSource<decltype(jobs)>{std::move(jobs)};
}

template <class Videos>
constexpr const auto& json_members(const PlaylistSource<Videos>&) {
  return kPlaylistMembers;
}
template <class Playlists, class Videos>
constexpr const auto& json_members(const ChannelSource<Playlists, Videos>&) {
  return kChannelMembers;
}
template <class Channels>
constexpr const auto& json_members(const LibrarySource<Channels>&) {
  return kLibraryMembers;
}
constexpr const auto& json_members(const ProgressItemSource&) { return kProgressItemMembers; }
template <class Jobs>
constexpr const auto& json_members(const ProgressSource<Jobs>&) {
  return kProgressMembers;
}

VideoView video_view(const VideoSource& source) {
  return VideoView{std::string(source.id), std::string(source.title), source.duration_secs, source.file_size,
                   source.has_video,       source.has_live_chat,      source.watched};
}

// The owned copies of a source's videos.
template <class Videos>
std::vector<VideoView> video_views(const Videos& sources, std::size_t count) {
  std::vector<VideoView> views;
  views.reserve(count);
  for (const VideoSource& source : sources) views.push_back(video_view(source));
  return views;
}

// The document around the channel records: each part lies in the program, not in a document.
constexpr std::string_view kLibraryOpening = R"({"channels":[)";
constexpr std::string_view kLibrarySeparator = ",";
constexpr std::string_view kLibraryClosing = "]}";

// One channel's record, in a block of exactly its size: `scratch` takes the growth while writing.
template <class Watched>
std::shared_ptr<const std::string> channel_piece(const Channel& channel, const Watched& watched,
                                                 std::string& scratch) {
  write_json_document(channel_source(channel, watched), scratch);
  return std::make_shared<const std::string>(scratch);
}

BodyPieces library_body(const std::vector<std::shared_ptr<const std::string>>& records) {
  BodyPieces body;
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

template <class Ids>
bool holds_any(const Channel& channel, const Ids& ids) {
  return holds_any(channel.videos, ids) || std::ranges::any_of(channel.playlists, [&ids](const Playlist& p) {
           return holds_any(p.videos, ids);
         });
}

}  // namespace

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
  if (previous.channels.size() != channels.size()) return write_library_pieces(channels, watched);
  const std::unordered_set<std::string_view> ids(changed.begin(), changed.end());
  LibraryPieces pieces{previous.channels, {}};
  std::string scratch;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (holds_any(channels[i], ids)) pieces.channels[i] = channel_piece(channels[i], watched, scratch);
  }
  pieces.body = library_body(pieces.channels);
  return pieces;
}

std::string write_library_json(const std::vector<Channel>& channels, const WatchedSet& watched) {
  const WatchedLookup lookup(watched);
  return json_document(library_source(channels, lookup));
}

void write_library_json(const std::vector<Channel>& channels, const WatchedSet& watched, std::string& out) {
  const WatchedLookup lookup(watched);
  write_json_document(library_source(channels, lookup), out);
}

VideoView build_video_view(const Video& video, const WatchedSet& watched) {
  return video_view(video_source(video, watched));
}

PlaylistView build_playlist_views(const Playlist& playlist, const WatchedSet& watched) {
  return PlaylistView{playlist.name,
                      video_views(video_sources(playlist.videos, watched), playlist.videos.size())};
}

ChannelView build_channel_views(const Channel& channel, const WatchedSet& watched) {
  const auto source = channel_source(channel, watched);
  ChannelView view{std::string(source.name),
                   source.total_videos,
                   source.size_bytes,
                   source.subscriber_count,
                   source.uploader,
                   source.channel_url,
                   {},
                   video_views(source.videos, channel.videos.size())};
  view.playlists.reserve(channel.playlists.size());
  for (const auto& playlist : channel.playlists)
    view.playlists.push_back(build_playlist_views(playlist, watched));
  return view;
}

ProgressItem build_progress_items(const DownloadJob& job) {
  const ProgressItemSource source = progress_item_source(job);
  return ProgressItem{std::string(source.label), std::string(source.url), std::string(source.state),
                      source.progress, std::string(source.last_line)};
}

LibraryResponse build_library_response(const std::vector<Channel>& channels, const WatchedSet& watched) {
  LibraryResponse response;
  response.channels.reserve(channels.size());
  for (const auto& channel : channels) response.channels.push_back(build_channel_views(channel, watched));
  return response;
}

ProgressResponse build_progress_response(const Downloader& downloader) {
  ProgressResponse response;
  response.jobs.reserve(downloader.jobs.size());
  for (const auto& job : downloader.jobs) response.jobs.push_back(build_progress_items(job));
  return response;
}

std::string write_progress_json(const Downloader& downloader) {
  return json_document(progress_source(downloader));
}

void write_progress_json(const Downloader& downloader, std::string& out) {
  write_json_document(progress_source(downloader), out);
}

std::string write_json(const LibraryResponse& response) { return json_document(response); }

std::string write_json(const ProgressResponse& response) { return json_document(response); }

}  // namespace qf
