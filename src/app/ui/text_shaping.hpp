#pragma once

// Lays out one line of text as a browser does before ImGui draws it: the
// Unicode bidirectional algorithm puts it into visual order (the paragraph's
// direction from its first strong character), grapheme clusters are split into
// runs per font and script, and HarfBuzz shapes each run. What comes out is
// the line from left to right in pieces: characters that shaping leaves as
// they are (drawn one by one, as before), and shaped clusters whose glyphs
// differ from their characters' own (joined Arabic letters, conjuncts, marks
// on their base, emoji sequences), each of which the text layer hands ImGui as
// one stand-in.

#include <hb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// One glyph of a shaped cluster, in the font's units.
struct ClusterGlyph {
  std::uint32_t index = 0;  // glyph index in the font
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;  // up
  std::int32_t x_advance = 0;
  bool operator==(const ClusterGlyph&) const = default;
};

// A cluster as HarfBuzz shaped it: the glyphs of one font, left to right.
struct ShapedCluster {
  int face = -1;
  std::vector<ClusterGlyph> glyphs;
};

// The fonts that shape text: the window's fonts and their per-character fallback.
class ShapingFonts {
 public:
  virtual ~ShapingFonts() = default;
  // The face that draws `cp` by itself (as the atlas does), or -1.
  virtual int face_of_char(char32_t cp, bool emoji) = 0;
  // The face that draws a whole grapheme cluster: the first of the fallback
  // list that has all its characters, else the face of its first one.
  virtual int face_of_cluster(std::u32string_view cluster, bool emoji) = 0;
  // The face as HarfBuzz sees it (font units), or null when it cannot be read.
  virtual hb_font_t* hb_font_of(int face) = 0;
  // Names the face across font sets (its file and index).
  [[nodiscard]] virtual std::string face_key(int face) const = 0;
};

// The features the window shapes with: ligatures across letters are off, as
// ImGui draws Latin letters one by one and cuts between them.
[[nodiscard]] std::span<const hb_feature_t> shaping_features();

// A piece of a line, in visual order.
struct LinePiece {
  std::u32string chars;  // the real characters: of a cluster in logical order, else in drawing order
  bool shaped = false;   // drawn as `cluster` instead of character by character
  ShapedCluster cluster;
};

// Whether `cp`, followed by `next`, is drawn in emoji presentation: a variation selector after
// an emoji chooses, else the character's default.
[[nodiscard]] bool emoji_presentation(char32_t cp, char32_t next);

// Whether a grapheme cluster is an emoji sequence or asks for emoji presentation.
[[nodiscard]] bool emoji_cluster(std::u32string_view cluster);

// What shaping a line needs and keeps for the next one (ICU's and HarfBuzz's objects).
class ShapingScratch {
 public:
  ShapingScratch();
  ShapingScratch(ShapingScratch&&) noexcept;
  ShapingScratch& operator=(ShapingScratch&&) noexcept;
  ~ShapingScratch();
  struct Objects;
  std::unique_ptr<Objects> objects;
};

struct ShapedLine {
  std::vector<LinePiece> pieces;  // left to right
  bool right_to_left = false;     // the paragraph's direction
};

// The pieces of one line (no line breaks in it) from left to right. When
// `reorder` is false (text being edited) the line keeps its logical order and
// every grapheme cluster of more than one character becomes one shaped piece,
// so the cursor never stops inside one.
[[nodiscard]] ShapedLine shape_line(std::u32string_view line, ShapingFonts& fonts, bool reorder,
                                    ShapingScratch& scratch);

// Whether shaping can change how `line` (UTF-8) is drawn at all (else its characters are drawn
// as they are); read without decoding it into a copy, as most lines need none.
[[nodiscard]] bool needs_shaping(std::string_view line);

}  // namespace qf
