#pragma once

// Small images that tests encode themselves, as thumbnail fixtures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/texture.hpp"

namespace qf::testing {

// A smooth colour gradient, opaque unless `alpha` is given.
[[nodiscard]] RgbaImage gradient_image(int width, int height, std::uint8_t alpha = 255);
[[nodiscard]] RgbaImage solid_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                    std::uint8_t a = 255);

[[nodiscard]] std::vector<std::uint8_t> encode_jpeg(const RgbaImage& image, int quality = 90);
[[nodiscard]] std::vector<std::uint8_t> encode_png(const RgbaImage& image);
[[nodiscard]] std::vector<std::uint8_t> encode_webp(const RgbaImage& image, float quality = 80);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace qf::testing
