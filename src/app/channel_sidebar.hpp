#pragma once

#include <cstdint>

#include "app/app_state.hpp"
#include "library/model.hpp"

namespace qf {

// Bytes of the channel's media files, its playlists' included; unknown sizes add 0.
[[nodiscard]] std::uint64_t channel_total_size(const Channel& channel);

// Every channel's video count and size and the library's total, summed again only
// when the library has changed since `app.channel_totals` was filled.
[[nodiscard]] const ChannelTotals& kept_channel_totals(LibraryApp& app);

}  // namespace qf
