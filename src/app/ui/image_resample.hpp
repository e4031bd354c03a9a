#pragma once

// Scaling RGBA images: thumbnails and the colour glyphs of emoji fonts.

#include "app/ui/texture.hpp"

namespace qf {

// Area-averaging downscale (linear interpolation where a side grows); straight alpha in and out.
[[nodiscard]] RgbaImage resample_image(const RgbaImage& source, int width, int height);

// The same on premultiplied pixels, in and out, as FreeType hands colour glyphs over.
[[nodiscard]] RgbaImage resample_premultiplied(const RgbaImage& source, int width, int height);

// Premultiplied pixels to straight alpha, in place.
void unpremultiply(RgbaImage& image);

}  // namespace qf
