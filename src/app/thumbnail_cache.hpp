#pragma once

#include <filesystem>
#include <map>
#include <optional>

#include "app/texture.hpp"

namespace qf {

// Decoded thumbnails by path; an entry without a texture is a file that failed
// to load and is not tried again until clear().
class ThumbnailCache {
 public:
  // Nothing when the path has no entry; else the texture, or null for a failure entry.
  [[nodiscard]] std::optional<const Texture*> find(const std::filesystem::path& path);
  void store(const std::filesystem::path& path, std::optional<Texture> texture);
  void clear() { entries_.clear(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::filesystem::path, std::optional<Texture>> entries_;
};

}  // namespace qf
