#pragma once

// What a library file's name says: its stem and kind, a video's title and id, a thumbnail's format.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qf {

// The image formats thumbnails come in.
enum class ThumbnailFormat : std::uint8_t { Jpeg, Png, Webp };

// The thumbnail format of a file name's extension (without its dot, letter case ignored), or none
// for an extension that names no thumbnail.
[[nodiscard]] std::optional<ThumbnailFormat> thumbnail_format_for_extension(std::string_view extension);

}  // namespace qf
