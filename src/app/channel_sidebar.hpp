#pragma once

#include <cstdint>

#include "library/model.hpp"

namespace qf {

// Bytes of the channel's media files, its playlists' included; unknown sizes add 0.
[[nodiscard]] std::uint64_t channel_total_size(const Channel& channel);

}  // namespace qf
