#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "library/info_file.hpp"
#include "library/library.hpp"
#include "library/name_order.hpp"
#include "library/video_builder.hpp"
#include "library/work_sharing.hpp"
#include "text.hpp"

namespace qf {
namespace {

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
// Below these amounts of work per thread, starting another thread costs more than it saves.
constexpr std::size_t kInfoFilesPerThread = 16;
constexpr std::size_t kChannelsPerThread = 2;

// One stem's files, plus what the listing already learnt about them.
struct StemEntry {
  VideoFiles files;
  std::uint64_t media_size = 0;  // from the status that admitted `video_path`
  std::size_t info_slot = kNoSlot;
};

// Ordered by the stem's bytes.
using StemMap = std::map<std::string, StemEntry>;

struct FolderDraft {
  std::string name;
  std::filesystem::path path;
  StemMap stems;
};

struct ChannelDraft {
  std::string name;
  std::filesystem::path path;
  StemMap loose;
  std::vector<FolderDraft> playlists;
};

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct ListedEntry {
  std::string raw_name;
  std::filesystem::path path;
  std::optional<struct stat> status;  // following symbolic links; absent when it cannot be read
};

std::optional<struct stat> status_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_folder(const ListedEntry& e) { return e.status && S_ISDIR(e.status->st_mode); }
bool is_regular(const ListedEntry& e) { return e.status && S_ISREG(e.status->st_mode); }

// The folder's entries in listing order with their statuses, or nothing when it cannot be opened.
std::optional<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<ListedEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (d == nullptr) break;  // the end, or an error that ends this listing
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    ListedEntry entry{std::string(name), folder / std::string(name), std::nullopt};
    entry.status = status_of(entry.path);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void add_file(StemMap& stems, ListedEntry&& entry) {
  const std::string name = lossy_utf8(entry.raw_name);
  auto classified = classify_file_name(name);
  if (!classified) return;
  auto& [stem, kind] = *classified;
  auto parsed = parse_title_and_id(stem);
  if (!parsed) return;
  auto it = stems.find(stem);
  if (it == stems.end()) {
    StemEntry fresh;
    fresh.files.title = std::move(parsed->first);
    fresh.files.id = std::move(parsed->second);
    it = stems.emplace(std::move(stem), std::move(fresh)).first;
  }
  StemEntry& e = it->second;
  switch (kind) {
    case FileKind::Video:
      if (!e.files.video_path) {
        e.files.video_path = std::move(entry.path);
        e.media_size = static_cast<std::uint64_t>(entry.status->st_size);
      }
      break;
    case FileKind::Thumbnail:
      if (!e.files.thumbnail_path) e.files.thumbnail_path = std::move(entry.path);
      break;
    case FileKind::Description:
      e.files.description_path = std::move(entry.path);
      break;
    case FileKind::InfoJson:
      e.files.info_json_path = std::move(entry.path);
      break;
    case FileKind::LiveChat:
      e.files.has_live_chat = true;
      break;
    case FileKind::Other:
      break;
  }
}

std::optional<FolderDraft> read_playlist(ListedEntry&& entry) {
  auto listing = list_folder(entry.path);
  if (!listing) return std::nullopt;
  FolderDraft folder{lossy_utf8(entry.raw_name), std::move(entry.path), {}};
  for (auto& file : *listing) {
    if (is_regular(file)) add_file(folder.stems, std::move(file));
  }
  if (folder.stems.empty()) return std::nullopt;
  return folder;
}

void read_channel(ChannelDraft& channel) {
  auto listing = list_folder(channel.path);
  if (!listing) return;
  std::vector<ListedEntry> kept;
  for (auto& e : *listing) {
    if (is_folder(e)) {
      if (auto playlist = read_playlist(std::move(e))) channel.playlists.push_back(std::move(*playlist));
    } else {
      kept.push_back(std::move(e));
    }
  }
  for (auto& e : kept) {
    if (is_regular(e)) add_file(channel.loose, std::move(e));
  }
}

// Gives every info file a slot and returns the paths by slot.
std::vector<const std::filesystem::path*> number_info_files(std::vector<ChannelDraft>& channels) {
  std::vector<const std::filesystem::path*> paths;
  auto number = [&paths](StemMap& stems) {
    for (auto& [stem, e] : stems) {
      if (!e.files.info_json_path) continue;
      e.info_slot = paths.size();
      paths.push_back(&*e.files.info_json_path);
    }
  };
  for (auto& channel : channels) {
    number(channel.loose);
    for (auto& playlist : channel.playlists) number(playlist.stems);
  }
  return paths;
}

// Reads and parses every info file, one parser and buffer per thread.
std::vector<InfoFacts> read_info_files(const std::vector<const std::filesystem::path*>& paths) {
  std::vector<InfoFacts> facts(paths.size());
  share_out(paths.size(), scan_threads(paths.size(), kInfoFilesPerThread), [&paths, &facts] {
    return [&paths, &facts, reader = InfoFileReader()](std::size_t i) mutable {
      facts[i] = reader.read(*paths[i]);
    };
  });
  return facts;
}

// A finished video with its own info file's facts, for the channel-metadata search.
struct BuiltVideo {
  Video video;
  const std::filesystem::path* info_path = nullptr;
  const InfoFacts* facts = nullptr;
};

std::vector<BuiltVideo> build_sorted(StemMap& stems, const std::vector<InfoFacts>& facts) {
  std::vector<BuiltVideo> built;
  built.reserve(stems.size());
  for (auto& [stem, e] : stems) {
    BuiltVideo b;
    const InfoFacts* own = e.info_slot == kNoSlot ? nullptr : &facts[e.info_slot];
    b.facts = own;
    b.info_path = e.files.info_json_path ? &*e.files.info_json_path : nullptr;
    std::optional<std::uint64_t> size;
    if (e.files.video_path) size = e.media_size;
    const auto duration = own ? own->duration_secs : std::nullopt;
    // assemble_video moves the paths out but leaves info_json_path, which `info_path` points at.
    b.video = assemble_video(std::move(e.files), duration, size);
    built.push_back(std::move(b));
  }
  stable_sort_ignoring_case(built, [](const BuiltVideo& b) -> const std::string& { return b.video.title; });
  return built;
}

// The media file's path with the text after the last "." of its name replaced by "info.json".
std::string info_candidate(const std::filesystem::path& media) {
  std::string text = media.native();
  const auto slash = text.rfind('/');
  const auto dot = text.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    text += ".info.json";
  } else {
    text.replace(dot + 1, std::string::npos, "info.json");
  }
  return text;
}

std::optional<ChannelMeta> read_channel_meta(const std::vector<BuiltVideo>& videos) {
  for (const auto& b : videos) {
    if (!b.video.video_path) continue;
    const std::string candidate = info_candidate(*b.video.video_path);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) continue;
    // The first existing candidate decides, even when it cannot be read.
    if (b.info_path && b.facts && b.info_path->native() == candidate) return b.facts->meta;
    return InfoFileReader().read(candidate).meta;
  }
  return std::nullopt;
}

std::vector<Video> take_videos(std::vector<BuiltVideo>& built) {
  std::vector<Video> videos;
  videos.reserve(built.size());
  for (auto& b : built) videos.push_back(std::move(b.video));
  return videos;
}

Channel finish_channel(ChannelDraft& draft, const std::vector<InfoFacts>& facts) {
  Channel channel;
  channel.name = std::move(draft.name);
  channel.path = std::move(draft.path);
  auto loose = build_sorted(draft.loose, facts);
  for (auto& folder : draft.playlists) {
    auto built = build_sorted(folder.stems, facts);
    channel.playlists.push_back(Playlist{std::move(folder.name), std::move(folder.path), take_videos(built)});
  }
  stable_sort_ignoring_case(channel.playlists,
                            [](const Playlist& p) -> const std::string& { return p.name; });
  channel.meta = read_channel_meta(loose);
  channel.videos = take_videos(loose);
  return channel;
}

}  // namespace

std::vector<Channel> scan_library(const std::filesystem::path& root) {
  auto listing = list_folder(root);
  if (!listing) return {};
  std::vector<ChannelDraft> drafts;
  for (auto& entry : *listing) {
    if (is_folder(entry)) drafts.push_back({lossy_utf8(entry.raw_name), std::move(entry.path), {}, {}});
  }
  // Channels are independent of each other, and each info file of every other: the pieces are
  // shared between threads, and the results kept by their index in listing order.
  const std::size_t channel_threads = scan_threads(drafts.size(), kChannelsPerThread);
  share_out(drafts.size(), channel_threads,
            [&drafts] { return [&drafts](std::size_t i) { read_channel(drafts[i]); }; });
  const auto facts = read_info_files(number_info_files(drafts));
  std::vector<Channel> channels(drafts.size());
  share_out(drafts.size(), channel_threads, [&drafts, &channels, &facts] {
    return [&drafts, &channels, &facts](std::size_t i) { channels[i] = finish_channel(drafts[i], facts); };
  });
  stable_sort_ignoring_case(channels, [](const Channel& c) -> const std::string& { return c.name; });
  return channels;
}

std::size_t count_videos(const std::vector<Channel>& channels) {
  std::size_t count = 0;
  for (const auto& channel : channels) {
    count += channel.videos.size();
    for (const auto& playlist : channel.playlists) count += playlist.videos.size();
  }
  return count;
}

}  // namespace qf
