#pragma once

// The window's fonts. fontconfig names a sans-serif and a monospace text font;
// every glyph the text layer has recorded (text_layer.hpp) is drawn by
// FreeType from the text font when it has the character, else from the first
// font of fontconfig's fallback list that has it (characters in emoji
// presentation from a colour emoji font, in colour), and placed into ImGui's
// atlas in the four text styles. A character no installed font has gets a
// placeholder box; zero-width characters (variation selectors, joiners) an
// empty glyph. A shaped cluster's stand-in is drawn from its shaped glyphs at
// their shaped places, as one glyph. Glyphs are rasterised once and kept, so
// rebuilding the atlas for a few new characters costs packing and copying only.
// An open font set is also what the text layer shapes text with (text_shaping.hpp).

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ui/text_layer.hpp"
#include "app/ui/ui_context.hpp"
#include "error.hpp"

namespace qf {

// Text style sizes in pixels at scale 1.
inline constexpr float kSmallTextSize = 10.0f;
inline constexpr float kBodyTextSize = 14.0f;
inline constexpr float kMonospaceTextSize = 13.0f;
inline constexpr float kHeadingTextSize = 20.0f;

// The atlas texture never grows beyond this many pixels on either side.
inline constexpr int kMaxAtlasSide = 4096;

enum class GlyphSource : std::uint8_t { TextFont, FallbackFont, ColourFont, Invisible, Placeholder };

struct GlyphOrigin {
  GlyphSource source = GlyphSource::Placeholder;
  std::string file;  // the font file drawing it; empty for invisible and placeholder glyphs
};

// What the last build made.
struct AtlasStats {
  std::size_t glyphs = 0;      // glyphs in the atlas, all four styles together
  std::size_t rasterised = 0;  // of them, drawn by FreeType in this build (the rest were kept)
  std::size_t left_out = 0;    // glyphs that did not fit into the largest texture
  int width = 0;               // texture size in pixels (RGBA, 4 bytes each)
  int height = 0;
  std::size_t kept_bytes = 0;  // rasterised glyphs kept between builds
};

class UiFontSet {
 public:
  // Finds the text fonts and the fallback lists; glyphs are sized for `scale`.
  [[nodiscard]] static Result<UiFontSet> open(float scale);
  UiFontSet(UiFontSet&&) noexcept;
  UiFontSet& operator=(UiFontSet&&) noexcept;
  UiFontSet(const UiFontSet&) = delete;
  UiFontSet& operator=(const UiFontSet&) = delete;
  ~UiFontSet();

  // True when the text layer holds glyphs the last build lacks.
  [[nodiscard]] bool outdated() const;
  // Clears `atlas` and builds it with every glyph recorded so far, in the four
  // styles (its texture id is kept). Call between frames only.
  [[nodiscard]] Result<UiFonts> build(ImFontAtlas& atlas);
  [[nodiscard]] const AtlasStats& stats() const;
  // Which font draws `glyph` in the proportional or the monospace styles.
  [[nodiscard]] GlyphOrigin origin(const ShownGlyph& glyph, bool monospace);

 private:
  struct State;
  explicit UiFontSet(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Rebuilds the atlas when the text layer has new glyphs and hands the new
// fonts to `ui`; true when it did (the renderer must upload the texture again).
bool refresh_ui_fonts(UiFontSet& fonts, ImFontAtlas& atlas, UiContext& ui);

}  // namespace qf
