#pragma once

// Where a video's files lie, stored compactly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace qf
