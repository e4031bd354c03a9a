#pragma once

// What a library file's name says: its stem and kind, a video's title and id, a thumbnail's format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "library/model.hpp"

namespace qf {

// Stem and kind of a library file name, or nothing for names that are not library files.
[[nodiscard]] std::optional<std::pair<std::string, FileKind>> classify_file_name(std::string_view name);

// Title and id of a stem, or nothing when it carries no usable bracketed id.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_title_and_id(std::string_view stem);

// The image formats thumbnails come in.
enum class ThumbnailFormat : std::uint8_t { Jpeg, Png, Webp };

// The thumbnail format of a file name's extension (without its dot, letter case ignored), or none
// for an extension that names no thumbnail.
[[nodiscard]] std::optional<ThumbnailFormat> thumbnail_format_for_extension(std::string_view extension);

}  // namespace qf
