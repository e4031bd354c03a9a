#include "library/video_paths.hpp"

#include <algorithm>
#include <utility>

namespace qf {

VideoPaths::VideoPaths(std::shared_ptr<const std::filesystem::path> folder,
                       const std::array<std::optional<std::string_view>, kVideoFileCount>& names)
    : folder_(std::move(folder)) {
  std::array<std::optional<std::string>, kVideoFileCount> owned;
  std::array<bool, kVideoFileCount> in_folder{};
  for (std::size_t i = 0; i < kVideoFileCount; ++i) {
    if (names[i]) owned[i].emplace(*names[i]);
    in_folder[i] = folder_ != nullptr;
  }
  store(owned, in_folder);
}

// The first present name is packed whole at offset 0, so any shared prefix can be read from the
// start of the string.
std::string VideoPaths::name_of(const Slot& slot) const {
  std::string name = names_.substr(0, slot.shared);
  name.append(names_, slot.begin, slot.length);
  return name;
}

void VideoPaths::store(const std::array<std::optional<std::string>, kVideoFileCount>& names,
                       const std::array<bool, kVideoFileCount>& in_folder) {
  std::string packed;
  std::size_t size = 0;
  for (const auto& name : names) size += name ? name->size() : 0;
  packed.reserve(size);
  std::array<Slot, kVideoFileCount> slots{};
  const std::string* first = nullptr;
  for (std::size_t i = 0; i < kVideoFileCount; ++i) {
    if (!names[i]) continue;
    const std::string& name = *names[i];
    std::size_t shared = 0;
    if (first == nullptr) {
      first = &name;
    } else {
      const auto limit = std::min(first->size(), name.size());
      while (shared < limit && (*first)[shared] == name[shared]) ++shared;
    }
    // For "a.mp4" then "a.jpg", the slots are {0, 0, 5} and {2, 5, 3} and the packed text is
    // "a.mp4jpg"; the second name is rebuilt as "a." plus "jpg".
    slots[i] = Slot{static_cast<std::uint32_t>(shared), static_cast<std::uint32_t>(packed.size()),
                    static_cast<std::uint32_t>(name.size() - shared), true, in_folder[i]};
    packed.append(name, shared);
  }
  names_ = std::move(packed);
  slots_ = slots;
}

std::optional<std::filesystem::path> VideoPaths::get(VideoFile file) const {
  const Slot& slot = slots_[index(file)];
  if (!slot.present) return std::nullopt;
  if (slot.in_folder) return *folder_ / name_of(slot);
  return std::filesystem::path(name_of(slot));
}

// Compares the rebuilt paths, since equal paths may be stored differently, by name in one object
// and whole in the other.
bool VideoPaths::operator==(const VideoPaths& other) const {
  for (std::size_t i = 0; i < kVideoFileCount; ++i) {
    const auto file = static_cast<VideoFile>(i);
    if (get(file) != other.get(file)) return false;
  }
  return true;
}

}  // namespace qf
