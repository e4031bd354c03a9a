#pragma once

// The library core's operations on the model (names, order, scanning).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/channel_walk.hpp"  // count_videos, for the benchmarks
#include "library/model.hpp"

namespace qf {

// Stem and kind of a library file name, or nothing for names that are not library files.
[[nodiscard]] std::optional<std::pair<std::string, FileKind>> classify_file_name(std::string_view name);

// Title and id of a stem, or nothing when it carries no usable bracketed id.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_title_and_id(std::string_view stem);

// Unicode lower-casing (full mappings, final sigma), then byte order.
[[nodiscard]] bool less_ignoring_case(std::string_view a, std::string_view b);

// Unicode default lower-case form (root locale).
[[nodiscard]] std::string to_lower_unicode(std::string_view text);

// Text with Unicode White_Space removed at both ends, or at the start only.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);
[[nodiscard]] std::string_view trim_start_unicode_space(std::string_view text);

// A root holding a NUL names no folder and gives an empty library.
[[nodiscard]] std::vector<Channel> scan_library(const std::filesystem::path& root);

// Makes the library root with its missing parents; failures are left to the scan to find. A root
// holding a NUL is left alone: cut at it, it would name another folder.
void create_library_root(const std::filesystem::path& root) noexcept;

}  // namespace qf
