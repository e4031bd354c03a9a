#pragma once

// Thumbnail files to small RGBA images: decoding chosen by the extension,
// scaled to fit the card's texture size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "app/ui/texture.hpp"
#include "error.hpp"
#include "library/file_names.hpp"

namespace qf {

inline constexpr int kThumbnailMaxWidth = 384;
inline constexpr int kThumbnailMaxHeight = 216;

using ImageFormat = ThumbnailFormat;

// The format named by the path's extension (letter case ignored), or none.
[[nodiscard]] std::optional<ImageFormat> image_format_for(const std::filesystem::path& path);

// The largest size within max_width × max_height with the aspect ratio of width × height,
// each side rounded and at least 1.
[[nodiscard]] ImageSize fit_within(int width, int height, int max_width = kThumbnailMaxWidth,
                                   int max_height = kThumbnailMaxHeight);

inline constexpr ImageSize kThumbnailMaxBox{kThumbnailMaxWidth, kThumbnailMaxHeight};

// The box a thumbnail drawn over `width` × `height` pixels is decoded to fit: that
// rectangle, each side rounded, at least 1 and at most 384 × 216.
[[nodiscard]] ImageSize thumbnail_box(float width, float height);

// Decodes encoded bytes and scales them to fit within `box`.
[[nodiscard]] Result<RgbaImage> decode_thumbnail(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                 ImageSize box = kThumbnailMaxBox);

// Reads, decodes and scales one thumbnail file to fit within `box`.
[[nodiscard]] Result<RgbaImage> load_thumbnail(const std::filesystem::path& path,
                                               ImageSize box = kThumbnailMaxBox);

}  // namespace qf
