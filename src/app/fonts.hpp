#pragma once

// The window's fonts: a sans-serif text font, a monospace font and a fallback
// that has every symbol the interface shows, found through fontconfig and
// built into ImGui's atlas in the four text styles.

#include <imgui.h>

#include <filesystem>

#include "app/ui_context.hpp"
#include "error.hpp"

namespace qf {

struct FontFiles {
  std::filesystem::path sans;
  std::filesystem::path mono;
  std::filesystem::path fallback;  // has every character of the interface's symbols
};

// Text style sizes in pixels at scale 1.
inline constexpr float kSmallTextSize = 10.0f;
inline constexpr float kBodyTextSize = 14.0f;
inline constexpr float kMonospaceTextSize = 13.0f;
inline constexpr float kHeadingTextSize = 20.0f;

[[nodiscard]] Result<FontFiles> find_font_files();

// Clears the atlas, adds the four styles at `scale` (symbols the text fonts
// lack merged from the fallback; characters above U+FFFF rasterised from it
// onto their private-use stand-ins) and builds it.
[[nodiscard]] Result<UiFonts> build_ui_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale);

}  // namespace qf
