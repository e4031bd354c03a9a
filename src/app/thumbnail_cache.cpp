#include "app/thumbnail_cache.hpp"

namespace qf {

std::optional<const Texture*> ThumbnailCache::find(const std::filesystem::path& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second ? &*it->second : nullptr;
}

void ThumbnailCache::store(const std::filesystem::path& path, std::optional<Texture> texture) {
  entries_.insert_or_assign(path, std::move(texture));
}

}  // namespace qf
