#pragma once

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

void draw_channels_panel(LibraryApp& app, UiContext& ui);

// Every channel's video count and size and the library's total, summed again only
// when the library has changed since `app.channel_totals` was filled.
[[nodiscard]] const ChannelTotals& kept_channel_totals(LibraryApp& app);

}  // namespace qf
