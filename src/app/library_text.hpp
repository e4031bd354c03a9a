#pragma once

// Hands the text layer every text of a scanned library that the window may
// show, so the font atlas has their characters before the first frame draws them.

#include <vector>

#include "library/model.hpp"

namespace qf {

void register_library_text(const std::vector<Channel>& channels);

}  // namespace qf
