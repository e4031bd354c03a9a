#pragma once

// Every text the window draws passes through here on its way to ImGui. The
// layer records each character it is asked to show, so the font atlas can be
// built from exactly the characters on screen (see fonts.hpp), and it hands
// ImGui, which keeps characters in 16 bits, a private-use stand-in for every
// character above U+FFFF and for a character in its other presentation
// (text or emoji) chosen by a variation selector. Once the fonts are open,
// text is also put into visual order and shaped (text_shaping.hpp): every
// shaped cluster that looks different from its characters drawn one by one
// gets a stand-in of its own, rasterised from its glyphs; the result is kept
// per distinct text. The mapping is kept both ways, so text coming back from
// ImGui (typed, pasted, copied) is turned into the real text again.
//
// The layer is the window's: it is used from the GUI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/text_shaping.hpp"

struct ImGuiInputTextCallbackData;
struct ImGuiIO;

#include "utf8.hpp"

namespace qf {

// One glyph the window has been asked to draw.
struct ShownGlyph {
  char32_t code_point = 0;  // the character as the text holds it
  bool emoji = false;       // drawn in emoji presentation (its default, or asked for by U+FE0F)
  char16_t shown = 0;       // what ImGui is handed: the character itself or its stand-in
  int cluster = -1;         // a shaped cluster's stand-in: its index for shaped_cluster()
};

// A shaped cluster with a stand-in, and the text it stands for.
struct StandInCluster {
  std::string text;      // UTF-8
  std::string face_key;  // the font drawing it (ShapingFonts::face_key)
  ShapedCluster shaped;
};
[[nodiscard]] const StandInCluster& shaped_cluster(int index);

// How the private-use area is spent.
struct StandInStats {
  std::size_t characters = 0;  // stand-ins of single characters
  std::size_t clusters = 0;    // stand-ins of shaped clusters
  std::size_t free = 0;        // left
  std::size_t refused = 0;     // shaped clusters drawn character by character for want of one
};
[[nodiscard]] StandInStats stand_in_stats();

// The fonts that shape text from now on (null: every character drawn by itself).
// Texts shown before are shaped again when next shown.
void set_text_shaper(ShapingFonts* fonts);
// Stops shaping with `fonts` if it is the shaper (its font set is going away).
void forget_text_shaper(const ShapingFonts* fonts);

// Marks the display text of a right-to-left paragraph, at its start (it draws as nothing).
inline constexpr std::string_view kRightToLeftMark = "\u200F";

// The stand-in drawn as a placeholder box: every font's fallback glyph, and
// what a character becomes when the private-use area has no stand-in left
// (the text's own U+E000 shows as the box too).
inline constexpr char16_t kPlaceholderStandIn = u'\uE000';

// The text as ImGui should draw it, recording its characters.
[[nodiscard]] std::string to_display_text(std::string_view utf8);
// The text as a text field should edit it: in logical order, each grapheme
// cluster of several characters one stand-in, so the cursor moves and
// deletes by grapheme cluster. Not kept, as fields change with every key.
[[nodiscard]] std::string to_editable_text(std::string_view utf8);
// The real text of text that ImGui hands back: stand-ins become their characters again.
[[nodiscard]] std::string from_display_text(std::string_view shown);
// One typed character as ImGui should receive it, recorded. ImGui drops
// typed private-use characters, so a character that needs a stand-in arrives
// as kTypedCarrier and text fields swap in the stand-in through
// swap_typed_carrier (their character filter).
[[nodiscard]] char32_t to_display_char(char32_t code_point);
inline constexpr char16_t kTypedCarrier = u'\uFFFC';
int swap_typed_carrier(ImGuiInputTextCallbackData* data);

// Text being edited grouped into grapheme clusters again, with the cursor
// after the cluster that held it; nothing when the grouping is unchanged.
struct RegroupedField {
  std::string text;
  std::size_t cursor = 0;
};
[[nodiscard]] std::optional<RegroupedField> regroup_editable(std::string_view shown, std::size_t cursor);
// What a text field's callback notes among the characters of one edit.
struct FieldTyping {
  bool typed = false;
  bool beyond_ascii = false;
};
// A text field's callback (character filter and edit, UserData a FieldTyping):
// swaps in typed stand-ins, and merges a typed character into the cluster
// before it at once, so Backspace never takes half a flag.
int edit_by_cluster(ImGuiInputTextCallbackData* data);
// Puts the text layer between ImGui and the clipboard functions `io` holds:
// ImGui copies and pastes text with stand-ins, the clipboard holds the real text.
void route_clipboard_through_layer(ImGuiIO& io);

// Records the characters of a text about to be shown (a library after a scan),
// so the atlas holds them before they are drawn. Shaping waits until the text
// is shown: a whole library would keep the window waiting.
void register_text(std::string_view utf8);

// Every glyph recorded so far, in the order first seen; the list only grows.
// The interface's own symbols and printable ASCII are there from the start.
[[nodiscard]] const std::vector<ShownGlyph>& shown_glyphs();

// The characters the interface itself shows beyond ASCII, as UTF-8.
[[nodiscard]] std::string_view interface_symbols();

// The grapheme cluster boundary at or before byte `at` of `utf8`, and the one at or after it.
[[nodiscard]] std::size_t grapheme_floor(std::string_view utf8, std::size_t at);
[[nodiscard]] std::size_t grapheme_ceil(std::string_view utf8, std::size_t at);

}  // namespace qf
