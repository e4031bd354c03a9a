#include "library/scanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "library/file_names.hpp"
#include "library/info_file.hpp"
#include "library/name_order.hpp"
#include "library/unicode_text.hpp"
#include "library/work_sharing.hpp"
#include "text.hpp"
#include "unique_fd.hpp"

namespace qf {
namespace {

// Below these amounts of work per thread, handing work to another thread costs more than it saves.
constexpr std::size_t kInfoFilesPerThread = 16;
constexpr std::size_t kChannelsPerThread = 1;
// Info files read under one opening of their folder.
constexpr std::size_t kInfoFilesPerChunk = 32;

// A channel's working memory: its listed names and stem maps, taken in large blocks and
// given back at once when the channel is finished, so that what a scan keeps does not end up
// scattered among what it drops.
using Scratch = std::pmr::monotonic_buffer_resource;
constexpr std::size_t kScratchBlock = 16 * 1024;

// A NUL-terminated copy of `text` in `scratch`.
std::string_view keep(Scratch& scratch, std::string_view text) {
  auto* bytes = static_cast<char*>(scratch.allocate(text.size() + 1, 1));
  std::copy(text.begin(), text.end(), bytes);
  bytes[text.size()] = '\0';
  return {bytes, text.size()};
}

// One stem's files by their names as listed (kept in the channel's scratch), plus what the
// listing and its info file tell.
struct StemEntry {
  std::string id;
  std::string title;
  std::optional<std::string_view> media, thumbnail, description, info;
  std::uint64_t media_size = 0;  // from the status that admitted `media`
  bool has_live_chat = false;
  InfoFacts facts;
};

// Ordered by the stem's bytes.
using StemMap = std::pmr::map<std::string_view, StemEntry>;

struct FolderDraft {
  std::string name;
  std::filesystem::path path;
  StemMap stems;
};

struct ChannelDraft {
  std::unique_ptr<Scratch> scratch;  // first, so that it is destroyed after the maps in it
  std::string_view raw_name;
  FolderDraft own;  // the loose files
  std::vector<FolderDraft> playlists;
};

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// What an entry's status says, following symbolic links; Neither also when it cannot be read.
enum class EntryType : std::uint8_t { Folder, Regular, Neither };

struct ListedEntry {
  std::string_view raw_name;  // NUL-terminated, in the channel's scratch
  EntryType type = EntryType::Neither;
  std::optional<off_t> size;  // known when the status was asked for
};

bool is_folder(const ListedEntry& e) { return e.type == EntryType::Folder; }
bool is_regular(const ListedEntry& e) { return e.type == EntryType::Regular; }

EntryType type_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EntryType::Folder;
  if (S_ISREG(st.st_mode)) return EntryType::Regular;
  return EntryType::Neither;
}

// The folder `name` inside the open folder `parent`, opened for listing.
DirHandle open_folder(int parent, const char* name) {
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return nullptr;
  DirHandle dir(::fdopendir(fd.get()));
  if (dir) (void)fd.release();
  return dir;
}

// The folder's entries in listing order with their types. For an entry that is no symbolic link
// the listing's own type is what its status would say, as long as the folder may be searched
// (without that, no status can be read at all); links and file systems that give no type are
// asked for the status, relative to the open folder so the kernel does not walk the full path
// again. A regular file's size is asked for later, only where it is needed.
std::vector<ListedEntry> list_folder(DIR* dir, Scratch& scratch) {
  const int fd = ::dirfd(dir);
  const bool searchable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
  std::vector<ListedEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) break;  // the end, or an error that ends this listing
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    ListedEntry entry{keep(scratch, name), EntryType::Neither, std::nullopt};
    if (searchable && d->d_type == DT_DIR) {
      entry.type = EntryType::Folder;
    } else if (searchable && d->d_type == DT_REG) {
      entry.type = EntryType::Regular;
    } else if (struct stat st {}; ::fstatat(fd, d->d_name, &st, 0) == 0) {
      entry.type = type_of(st);
      entry.size = st.st_size;
    }
    entries.push_back(entry);
  }
  return entries;
}

// Records one regular file of the open folder `folder`.
void add_file(StemMap& stems, Scratch& scratch, int folder, const ListedEntry& entry) {
  std::string replaced;
  if (!is_valid_utf8(entry.raw_name)) replaced = lossy_utf8(entry.raw_name);
  auto classified = classify_file_name(replaced.empty() ? entry.raw_name : replaced);
  if (!classified) return;
  const auto& [stem, kind] = *classified;
  std::optional<off_t> size = entry.size;
  if (kind == FileKind::Video && !size) {
    // Gone since it was listed: a file whose status cannot be read is none.
    struct stat st {};
    if (::fstatat(folder, entry.raw_name.data(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
    size = st.st_size;
  }
  auto it = stems.find(stem);
  if (it == stems.end()) {
    // A stem already in the map gave a title and an id when it was added.
    auto parsed = parse_title_and_id(stem);
    if (!parsed) return;
    StemEntry fresh;
    fresh.title = std::move(parsed->first);
    fresh.id = std::move(parsed->second);
    it = stems.emplace(keep(scratch, stem), std::move(fresh)).first;
  }
  StemEntry& e = it->second;
  switch (kind) {
    case FileKind::Video:
      if (!e.media) {
        e.media = entry.raw_name;
        e.media_size = static_cast<std::uint64_t>(*size);
      }
      break;
    case FileKind::Thumbnail:
      if (!e.thumbnail) e.thumbnail = entry.raw_name;
      break;
    case FileKind::Description:
      e.description = entry.raw_name;
      break;
    case FileKind::InfoJson:
      e.info = entry.raw_name;
      break;
    case FileKind::LiveChat:
      e.has_live_chat = true;
      break;
    case FileKind::Other:
      break;
  }
}

std::optional<FolderDraft> read_playlist(int channel_fd, const ListedEntry& entry, const std::filesystem::path& channel,
                                         Scratch& scratch) {
  DirHandle dir = open_folder(channel_fd, entry.raw_name.data());
  if (!dir) return std::nullopt;
  FolderDraft folder{lossy_utf8(entry.raw_name), channel / entry.raw_name, StemMap(&scratch)};
  for (const auto& file : list_folder(dir.get(), scratch)) {
    if (is_regular(file)) add_file(folder.stems, scratch, ::dirfd(dir.get()), file);
  }
  if (folder.stems.empty()) return std::nullopt;
  return folder;
}

void read_channel(int root_fd, ChannelDraft& channel) {
  DirHandle dir = open_folder(root_fd, channel.raw_name.data());
  if (!dir) return;
  Scratch& scratch = *channel.scratch;
  std::vector<ListedEntry> kept;
  for (const auto& e : list_folder(dir.get(), scratch)) {
    if (is_folder(e)) {
      if (auto playlist = read_playlist(::dirfd(dir.get()), e, channel.own.path, scratch)) {
        channel.playlists.push_back(std::move(*playlist));
      }
    } else {
      kept.push_back(e);
    }
  }
  for (const auto& e : kept) {
    if (is_regular(e)) add_file(channel.own.stems, scratch, ::dirfd(dir.get()), e);
  }
}

// A run of one folder's stems with info files, read under one opening of the folder.
struct InfoChunk {
  const std::filesystem::path* folder = nullptr;
  bool keep_meta = false;  // only the channel's own files may give its meta
  std::vector<StemEntry*> entries;
};

std::vector<InfoChunk> chunk_info_files(std::vector<ChannelDraft>& channels, std::size_t& info_files) {
  std::vector<InfoChunk> chunks;
  auto add = [&chunks, &info_files](FolderDraft& folder, bool keep_meta) {
    InfoChunk chunk{&folder.path, keep_meta, {}};
    for (auto& [stem, e] : folder.stems) {
      if (!e.info) continue;
      ++info_files;
      chunk.entries.push_back(&e);
      if (chunk.entries.size() == kInfoFilesPerChunk) {
        chunks.push_back(std::move(chunk));
        chunk = InfoChunk{&folder.path, keep_meta, {}};
      }
    }
    if (!chunk.entries.empty()) chunks.push_back(std::move(chunk));
  };
  for (auto& channel : channels) {
    add(channel.own, true);
    for (auto& playlist : channel.playlists) add(playlist, false);
  }
  return chunks;
}

// Reads and parses every info file, one parser and buffer per thread.
void read_info_files(std::vector<ChannelDraft>& channels) {
  std::size_t info_files = 0;
  auto chunks = chunk_info_files(channels, info_files);
  const std::size_t threads = scan_threads(info_files, kInfoFilesPerThread);
  share_out(chunks.size(), threads, [&chunks] {
    return [&chunks, reader = InfoFileReader()](std::size_t i) mutable {
      const InfoChunk& chunk = chunks[i];
      const UniqueFd folder(::open(chunk.folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!folder) return;  // gone since it was listed: those files are unreadable
      for (StemEntry* e : chunk.entries) {
        e->facts = reader.read_at(folder.get(), e->info->data());
        if (!chunk.keep_meta) e->facts.meta.reset();
      }
    };
  });
}

// A folder's stems in title order: the lower-case forms are computed once and kept in the
// scratch, and the stems' map order breaks ties.
std::pmr::vector<const StemEntry*> title_order(const FolderDraft& folder, Scratch& scratch) {
  struct Key {
    std::string_view lower;
    const StemEntry* entry;
  };
  std::pmr::vector<Key> keys(&scratch);
  keys.reserve(folder.stems.size());
  for (const auto& [stem, e] : folder.stems) keys.push_back({keep(scratch, to_lower_unicode(e.title)), &e});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.lower < b.lower; });
  std::pmr::vector<const StemEntry*> order(&scratch);
  order.reserve(keys.size());
  for (const auto& key : keys) order.push_back(key.entry);
  return order;
}

// The folder's videos in title order, each allocated once in its final place.
std::vector<Video> build_videos(const FolderDraft& folder, const std::pmr::vector<const StemEntry*>& order) {
  const auto shared_folder = std::make_shared<const std::filesystem::path>(folder.path);
  std::vector<Video> videos;
  videos.reserve(order.size());
  for (const StemEntry* e : order) {
    Video& v = videos.emplace_back();
    v.id = e->id;
    v.title = e->title;
    v.files = VideoPaths(shared_folder, {e->media, e->thumbnail, e->description});
    v.duration_secs = e->facts.duration_secs;
    if (e->media) v.file_size = e->media_size;
    v.has_live_chat = e->has_live_chat;
  }
  return videos;
}

// The media file's name with the text after its last "." replaced by "info.json".
std::string info_candidate(std::string_view media) {
  const auto dot = media.rfind('.');
  std::string candidate(media.substr(0, dot == std::string_view::npos ? media.size() : dot));
  return candidate + ".info.json";
}

std::optional<ChannelMeta> read_channel_meta(const std::filesystem::path& folder,
                                             const std::pmr::vector<const StemEntry*>& order) {
  for (const StemEntry* e : order) {
    if (!e->media) continue;
    const std::string candidate = info_candidate(*e->media);
    const std::filesystem::path path = folder / candidate;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    // The first existing candidate decides, even when it cannot be read.
    if (e->info == candidate) return e->facts.meta;
    return InfoFileReader().read(path).meta;
  }
  return std::nullopt;
}

Channel finish_channel(ChannelDraft& draft) {
  Scratch& scratch = *draft.scratch;
  Channel channel;
  channel.name = std::move(draft.own.name);
  channel.playlists.reserve(draft.playlists.size());
  for (auto& folder : draft.playlists) {
    channel.playlists.push_back(
        Playlist{std::move(folder.name), folder.path, build_videos(folder, title_order(folder, scratch))});
  }
  stable_sort_ignoring_case(channel.playlists,
                            [](const Playlist& p) -> const std::string& { return p.name; });
  const auto loose = title_order(draft.own, scratch);
  channel.meta = read_channel_meta(draft.own.path, loose);
  channel.videos = build_videos(draft.own, loose);
  channel.path = draft.own.path;
  return channel;
}

}  // namespace

std::vector<Channel> scan_library(const std::filesystem::path& root) {
  // Cut at a NUL, the path would name another folder.
  if (root.native().find('\0') != std::string::npos) return {};
  DirHandle dir = open_folder(AT_FDCWD, root.c_str());
  if (!dir) return {};
  // The root's names live as long as the scan.
  Scratch root_names;
  std::vector<ChannelDraft> drafts;
  for (const auto& entry : list_folder(dir.get(), root_names)) {
    if (!is_folder(entry)) continue;
    auto scratch = std::make_unique<Scratch>(kScratchBlock);
    FolderDraft own{lossy_utf8(entry.raw_name), root / entry.raw_name, StemMap(scratch.get())};
    drafts.push_back(ChannelDraft{std::move(scratch), entry.raw_name, std::move(own), {}});
  }
  // Channels are independent of each other, and each info file of every other: the pieces are
  // shared between threads, and the results kept by their index in listing order.
  const std::size_t channel_threads = scan_threads(drafts.size(), kChannelsPerThread);
  const int root_fd = ::dirfd(dir.get());
  share_out(drafts.size(), channel_threads,
            [&drafts, root_fd] { return [&drafts, root_fd](std::size_t i) { read_channel(root_fd, drafts[i]); }; });
  read_info_files(drafts);
  std::vector<Channel> channels(drafts.size());
  share_out(drafts.size(), channel_threads, [&drafts, &channels] {
    return [&drafts, &channels](std::size_t i) {
      channels[i] = finish_channel(drafts[i]);
      // Freed here, in parallel, rather than all at the end on one thread; destroying the
      // moved-out draft ends its maps before the scratch they live in.
      const ChannelDraft done = std::move(drafts[i]);
    };
  });
  stable_sort_ignoring_case(channels, [](const Channel& c) -> const std::string& { return c.name; });
  return channels;
}

void create_library_root(const std::filesystem::path& root) noexcept {
  if (root.empty() || root.native().find('\0') != std::string::npos) return;
  std::error_code ignored;
  std::filesystem::create_directories(root, ignored);
}

}  // namespace qf
