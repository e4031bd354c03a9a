#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <optional>

#include "app/ui/texture.hpp"

namespace qf {

// A cached thumbnail: its texture (null for a file that failed to load) and the
// box it was decoded to fit, so a card drawn larger can ask for it again.
struct CachedThumbnail {
  const Texture* texture = nullptr;
  ImageSize box;
};

// Decoded thumbnails by path; an entry without a texture is a file that failed
// to load and is not tried again until clear(). The textures' pixels are held to
// a byte budget: storing one past it releases those shown least recently (never
// the one just stored), which are loaded again when they next come into view.
class ThumbnailCache {
 public:
  // 64 MiB of RGBA: about 960 cards at 176 × 99 pixels, 200 at the largest 384 × 216,
  // many times what any window shows at once.
  static constexpr std::size_t kDefaultBudgetBytes = std::size_t{64} << 20;

  explicit ThumbnailCache(std::size_t budget_bytes = kDefaultBudgetBytes) : budget_(budget_bytes) {}

  // Nothing when the path has no entry. Finding a texture counts as showing it.
  [[nodiscard]] std::optional<CachedThumbnail> find(const std::filesystem::path& path);
  // Replaces any entry of the path; `box` is what the texture was decoded to fit. The texture
  // as stored, or null for a failure entry.
  const Texture* store(const std::filesystem::path& path, std::optional<Texture> texture, ImageSize box = {});
  void clear() {
    entries_.clear();
    recent_.clear();
    bytes_ = 0;
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::size_t texture_count() const { return recent_.size(); }
  // Pixel bytes of the textures held.
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::optional<Texture> texture;
    ImageSize box;
    std::list<std::filesystem::path>::iterator recent;  // valid only with a texture
  };
  void erase(std::map<std::filesystem::path, Entry>::iterator it);

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::map<std::filesystem::path, Entry> entries_;
  std::list<std::filesystem::path> recent_;  // paths with a texture, most recently shown first
};

}  // namespace qf
