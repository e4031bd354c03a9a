#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// The three files of one video the front ends use.
enum class VideoFile : std::uint8_t { Media, Thumbnail, Description };
inline constexpr std::size_t kVideoFileCount = 3;

// Where a video's files lie, kept small: a library holds many videos, most of whose files share
// one folder and one stem. The folder is shared by every video listed from it; the names are kept
// once, each after the first stored as the bytes it does not share with the first.
class VideoPaths {
 public:
  VideoPaths() = default;
  // Files named in `folder`; an absent name is an absent file.
  VideoPaths(std::shared_ptr<const std::filesystem::path> folder,
             const std::array<std::optional<std::string_view>, kVideoFileCount>& names);

  // The folder joined with the file's name, exactly as the scanner listed it.
  [[nodiscard]] std::optional<std::filesystem::path> get(VideoFile file) const;
  [[nodiscard]] bool has(VideoFile file) const { return slots_[index(file)].present; }
  void set(VideoFile file, std::optional<std::filesystem::path> path);

  // Equal when every file has the same path, however it is stored.
  [[nodiscard]] bool operator==(const VideoPaths& other) const;

 private:
  struct Slot {
    std::uint32_t shared = 0;  // leading bytes taken from the first stored name
    std::uint32_t begin = 0;   // the rest of the name in `names_`
    std::uint32_t length = 0;
    bool present = false;
    bool in_folder = false;  // else the name is the whole path
  };
  static std::size_t index(VideoFile file) { return static_cast<std::size_t>(file); }
  [[nodiscard]] std::string name_of(const Slot& slot) const;
  void store(const std::array<std::optional<std::string>, kVideoFileCount>& names,
             const std::array<bool, kVideoFileCount>& in_folder);

  std::shared_ptr<const std::filesystem::path> folder_;
  std::string names_;
  std::array<Slot, kVideoFileCount> slots_{};
};

struct Video {
  std::string id;
  std::string title;
  VideoPaths files;
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> file_size;
  bool has_live_chat = false;

  [[nodiscard]] std::optional<std::filesystem::path> video_path() const { return files.get(VideoFile::Media); }
  [[nodiscard]] std::optional<std::filesystem::path> thumbnail_path() const {
    return files.get(VideoFile::Thumbnail);
  }
  [[nodiscard]] std::optional<std::filesystem::path> description_path() const {
    return files.get(VideoFile::Description);
  }
  [[nodiscard]] bool has_video_file() const { return files.has(VideoFile::Media); }
  void set_video_path(std::optional<std::filesystem::path> path) { files.set(VideoFile::Media, std::move(path)); }
  void set_thumbnail_path(std::optional<std::filesystem::path> path) {
    files.set(VideoFile::Thumbnail, std::move(path));
  }
  void set_description_path(std::optional<std::filesystem::path> path) {
    files.set(VideoFile::Description, std::move(path));
  }
  bool operator==(const Video&) const = default;
};

struct Playlist {
  std::string name;
  std::filesystem::path path;
  std::vector<Video> videos;
  bool operator==(const Playlist&) const = default;
};

struct ChannelMeta {
  std::optional<std::uint64_t> follower_count;
  std::optional<std::string> channel_url;
  std::optional<std::string> uploader;
  bool operator==(const ChannelMeta&) const = default;
};

struct Channel {
  std::string name;
  std::filesystem::path path;
  std::vector<Video> videos;
  std::vector<Playlist> playlists;
  std::optional<ChannelMeta> meta;
  bool operator==(const Channel&) const = default;
};

enum class FileKind : std::uint8_t { Video, Thumbnail, Description, LiveChat, InfoJson, Other };

// The scanner's accumulator for one stem's files.
struct VideoFiles {
  std::string id;
  std::string title;
  std::optional<std::filesystem::path> video_path;
  std::optional<std::filesystem::path> thumbnail_path;
  std::optional<std::filesystem::path> description_path;
  std::optional<std::filesystem::path> info_json_path;
  bool has_live_chat = false;
};

}  // namespace qf
