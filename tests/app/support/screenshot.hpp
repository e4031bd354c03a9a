#pragma once

// Screenshots of the real window under Xvfb, read back as RGBA pixels.

#include <filesystem>
#include <string>

#include "app/ui/texture.hpp"

namespace qf::testing {

// The PNG file's pixels; empty when it cannot be read.
[[nodiscard]] RgbaImage read_png(const std::filesystem::path& path);

// Pixels whose colour differs between two screenshots inside the box [x0, x1) × [y0, y1); -1 when their sizes
// differ.
[[nodiscard]] int changed_pixels(const RgbaImage& a, const RgbaImage& b, int x0, int y0, int x1, int y1);

// A screenshot of `window` on `display` (ImageMagick's import), written to `file`.
[[nodiscard]] RgbaImage screenshot(const std::string& display, const std::string& window,
                                   const std::filesystem::path& file);

// Screenshots every half second (at most a minute) until two in a row agree and
// are not a blank window; the last one, or an empty image when it never rests.
[[nodiscard]] RgbaImage screenshot_at_rest(const std::string& display, const std::string& window,
                                           const std::filesystem::path& file);

// Keeps a copy of the screenshot `shot` as `name` in `folder`, for a person to look at; a copy
// that fails is no test failure.
void keep_screenshot(const std::filesystem::path& shot, const std::filesystem::path& folder,
                     const std::string& name);

}  // namespace qf::testing
