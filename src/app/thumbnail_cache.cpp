/*
 * Keeps decoded textures and failed loads in one map, with a second list ordering the texture
 * paths by recency. Finding a texture moves its path to the front, and storing one past capacity
 * drops the path at the back.
 */
#include "app/thumbnail_cache.hpp"

namespace qf {

std::optional<const Texture*> ThumbnailCache::find(const std::filesystem::path& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  if (!it->second.texture) return nullptr;
  recent_.splice(recent_.begin(), recent_, it->second.recent);
  return &*it->second.texture;
}

void ThumbnailCache::store(const std::filesystem::path& path, std::optional<Texture> texture) {
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (it->second.texture) recent_.erase(it->second.recent);
    entries_.erase(it);
  }
  const bool has_texture = texture.has_value();
  auto it = entries_.emplace(path, Entry{std::move(texture), recent_.end()}).first;
  if (!has_texture) return;
  recent_.push_front(path);
  it->second.recent = recent_.begin();
  // The map entry goes first, since its key is read from the list node that pop_back destroys.
  if (recent_.size() > capacity_) {
    entries_.erase(recent_.back());
    recent_.pop_back();
  }
}

}  // namespace qf
