#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <optional>

#include "app/texture.hpp"

namespace qf {

// Decoded thumbnails by path; an entry without a texture is a file that failed
// to load and is not tried again until clear(). At most `capacity` textures are
// kept: storing one more releases the one shown least recently, which is then
// loaded again when it next comes into view.
class ThumbnailCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024;

  explicit ThumbnailCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Nothing when the path has no entry; else the texture, or null for a failure entry.
  // Finding a texture counts as showing it.
  [[nodiscard]] std::optional<const Texture*> find(const std::filesystem::path& path);
  void store(const std::filesystem::path& path, std::optional<Texture> texture);
  void clear() {
    entries_.clear();
    recent_.clear();
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::size_t texture_count() const { return recent_.size(); }

 private:
  struct Entry {
    std::optional<Texture> texture;
    std::list<std::filesystem::path>::iterator recent;  // valid only with a texture
  };
  std::size_t capacity_;
  std::map<std::filesystem::path, Entry> entries_;
  std::list<std::filesystem::path> recent_;  // paths with a texture, most recently shown first
};

}  // namespace qf
