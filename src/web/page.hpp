#pragma once

#include <string_view>

namespace qf {

// The built-in single page (src/web/page.html), byte for byte.
[[nodiscard]] std::string_view built_in_page();

}  // namespace qf
