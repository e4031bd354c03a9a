#pragma once

// Fixtures give a video one file at a time; the scanner builds a video's paths whole.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "library/model.hpp"
#include "library/video_paths.hpp"

namespace qf::testing {

// `paths` with one file's path replaced (or dropped when absent), the others as they were. The
// files share a folder when each is that folder joined with its name; else each keeps its whole path.
[[nodiscard]] inline VideoPaths with_path(const VideoPaths& paths, VideoFile file,
                                          std::optional<std::filesystem::path> path) {
  std::array<std::optional<std::filesystem::path>, kVideoFileCount> all;
  for (std::size_t i = 0; i < kVideoFileCount; ++i) all[i] = paths.get(static_cast<VideoFile>(i));
  all[static_cast<std::size_t>(file)] = std::move(path);

  std::optional<std::filesystem::path> folder;
  bool shared = true;
  for (const auto& p : all) {
    if (!p) continue;
    if (!folder) folder = p->parent_path();
    shared = shared && p->parent_path() == *folder && (*folder / p->filename()).native() == p->native();
  }
  std::array<std::string, kVideoFileCount> names;
  std::array<std::optional<std::string_view>, kVideoFileCount> views;
  for (std::size_t i = 0; i < kVideoFileCount; ++i) {
    if (!all[i]) continue;
    names[i] = shared ? all[i]->filename().native() : all[i]->native();
    views[i] = names[i];
  }
  if (!folder) return VideoPaths();
  return shared ? VideoPaths(std::make_shared<const std::filesystem::path>(*folder), views)
                : VideoPaths(nullptr, views);
}

inline void set_video_path(Video& v, std::optional<std::filesystem::path> path) {
  v.files = with_path(v.files, VideoFile::Media, std::move(path));
}
inline void set_thumbnail_path(Video& v, std::optional<std::filesystem::path> path) {
  v.files = with_path(v.files, VideoFile::Thumbnail, std::move(path));
}
inline void set_description_path(Video& v, std::optional<std::filesystem::path> path) {
  v.files = with_path(v.files, VideoFile::Description, std::move(path));
}

}  // namespace qf::testing
