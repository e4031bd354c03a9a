#pragma once

// Unicode's lower-casing and white space, on UTF-8 text.

#include <string>
#include <string_view>

namespace qf {

// Unicode default lower-case form (root locale).
[[nodiscard]] std::string to_lower_unicode(std::string_view text);

// Text with Unicode White_Space removed at both ends, or at the start only.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);
[[nodiscard]] std::string_view trim_start_unicode_space(std::string_view text);

}  // namespace qf
