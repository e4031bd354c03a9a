/*
 * Keeps the entry map, the recency list and the byte total in step: storing a texture adds to all
 * three, erase() undoes that, and find() only reorders the list.
 */
#include "app/thumbnail_cache.hpp"

namespace qf {

std::optional<CachedThumbnail> ThumbnailCache::find(const std::filesystem::path& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  Entry& entry = it->second;
  // A failure entry's `recent` is not a list node, so it must return before the splice.
  if (!entry.texture) return CachedThumbnail{nullptr, entry.box};
  recent_.splice(recent_.begin(), recent_, entry.recent);
  return CachedThumbnail{&*entry.texture, entry.box};
}

void ThumbnailCache::erase(std::map<std::filesystem::path, Entry>::iterator it) {
  if (it->second.texture) {
    // The size and the list position live in the entry, so both are used before the entry goes.
    bytes_ -= it->second.texture->bytes();
    recent_.erase(it->second.recent);
  }
  entries_.erase(it);
}

const Texture* ThumbnailCache::store(const std::filesystem::path& path, std::optional<Texture> texture,
                                     ImageSize box) {
  if (auto it = entries_.find(path); it != entries_.end()) erase(it);
  const bool has_texture = texture.has_value();
  const std::size_t bytes = has_texture ? texture->bytes() : 0;
  auto it = entries_.emplace(path, Entry{std::move(texture), box, recent_.end()}).first;
  if (!has_texture) return nullptr;
  recent_.push_front(path);
  it->second.recent = recent_.begin();
  bytes_ += bytes;
  // The one just stored is the most recent: it is never the one let go.
  while (bytes_ > budget_ && recent_.size() > 1) erase(entries_.find(recent_.back()));
  // Map nodes do not move, so the pointer holds until this entry is replaced, released or cleared.
  return &*it->second.texture;
}

}  // namespace qf
