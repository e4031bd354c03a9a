#include "app/ui/text_layer.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "app/support/harness.hpp"
#include "app/ui/widgets.hpp"

namespace qf {
namespace {

bool is_stand_in(char32_t cp) { return cp >= 0xE001 && cp <= 0xF8FF; }

// The code points of UTF-8 text.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) out.push_back(decode_lossy(text, i));
  return out;
}

const ShownGlyph* glyph_of(char32_t cp, char16_t shown) {
  for (const ShownGlyph& g : shown_glyphs()) {
    if (g.code_point == cp && g.shown == shown) return &g;
  }
  return nullptr;
}

TEST(TextLayer, DisplayTextKeepsTheBmpAndStandsInForTheRest) {
  const struct {
    std::string in;
    std::u32string stand_ins;  // the characters expected to get a stand-in, in order
  } cases[] = {
      {"plain ✓ text", U""},
      {"Day 1⧸7： Why？ ｜ ＂best＂", U""},
      {"Ελληνικά Русский Café 東京 한국어 العربية", U""},
      {"Tiny Kitchen 🍜", U"\U0001F35C"},
      {"🌊🐙 Deep Sea", U"\U0001F30A\U0001F419"},
      {"🔍 filter", U"\U0001F50D"},
      {"❤️ heart", U"\u2764"},  // text by default, emoji asked for by U+FE0F
      {"⌚︎ watch", U"\u231A"},  // emoji by default, text asked for by U+FE0E
      {"👨‍👩‍👧", U"\U0001F468\U0001F469\U0001F467"},  // the joiners stay as they are
      {"🇯🇵", U"\U0001F1EF\U0001F1F5"},
  };
  for (const auto& c : cases) {
    const std::string shown = to_display_text(c.in);
    const std::u32string in = code_points(c.in);
    const std::u32string out = code_points(shown);
    ASSERT_EQ(in.size(), out.size()) << c.in;  // one character for one
    std::u32string replaced;
    for (std::size_t k = 0; k < in.size(); ++k) {
      EXPECT_LE(out[k], 0xFFFFu) << c.in;
      if (out[k] != in[k]) {
        EXPECT_TRUE(is_stand_in(out[k])) << c.in;
        replaced.push_back(in[k]);
      }
    }
    EXPECT_EQ(replaced, c.stand_ins) << c.in;
    EXPECT_EQ(from_display_text(shown), c.in);
    EXPECT_EQ(to_display_text(c.in), shown) << "stand-ins are stable: " << c.in;
  }
}

TEST(TextLayer, RecordsEachGlyphOnceWithItsPresentation) {
  const std::string shown = to_display_text("🍜 ❤️ ❤ ⌚");
  const std::u32string out = code_points(shown);
  const ShownGlyph* noodles = glyph_of(U'\U0001F35C', static_cast<char16_t>(out[0]));
  ASSERT_NE(noodles, nullptr);
  EXPECT_TRUE(noodles->emoji);
  const ShownGlyph* red_heart = glyph_of(U'\u2764', static_cast<char16_t>(out[2]));
  ASSERT_NE(red_heart, nullptr);
  EXPECT_TRUE(red_heart->emoji);
  const ShownGlyph* text_heart = glyph_of(U'\u2764', u'\u2764');
  ASSERT_NE(text_heart, nullptr);
  EXPECT_FALSE(text_heart->emoji);
  const ShownGlyph* watch = glyph_of(U'\u231A', u'\u231A');
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(watch->emoji);
  const auto count = std::count_if(shown_glyphs().begin(), shown_glyphs().end(),
                                   [](const ShownGlyph& g) { return g.code_point == U'\U0001F35C'; });
  EXPECT_EQ(count, 1);
  // Line breaks and tabs are ImGui's to lay out, not glyphs.
  register_text("a\nb\tc\r");
  EXPECT_EQ(glyph_of(U'\n', u'\n'), nullptr);
  EXPECT_EQ(glyph_of(U'\t', u'\t'), nullptr);
}

TEST(TextLayer, InvalidBytesAndPrivateUseCharacters) {
  EXPECT_EQ(to_display_text(std::string("bad \xff byte")), "bad \uFFFD byte");
  // A cut sequence is one fault, replaced once, as everywhere else text is decoded.
  EXPECT_EQ(to_display_text(std::string("cut \xe6\x9d")), "cut \uFFFD");
  // A private-use character of the text itself is kept and comes back as itself.
  EXPECT_EQ(to_display_text("icon \uF8F0"), "icon \uF8F0");
  EXPECT_EQ(from_display_text("icon \uF8F0"), "icon \uF8F0");
  // Text without stand-ins comes back unchanged, byte for byte.
  EXPECT_EQ(from_display_text("plain \xff"), "plain \xff");
}

TEST(TextLayer, TypedCharactersAboveTheBmpArriveAsTheCarrier) {
  EXPECT_EQ(to_display_char(U'a'), U'a');
  EXPECT_EQ(to_display_char(U'東'), U'東');
  EXPECT_EQ(to_display_char(U'\U0001F35C'), static_cast<char32_t>(kTypedCarrier));
  EXPECT_EQ(to_display_char(0x110000), U'\uFFFD');
}

TEST(TextLayer, CopyAndPasteCarryTheRealText) {
  testing::Harness h;
  ImGuiIO& io = ImGui::GetIO();
  // The system clipboard, as the window's toolkit would hold it.
  std::string system;
  io.ClipboardUserData = &system;
  io.GetClipboardTextFn = [](void* data) { return static_cast<std::string*>(data)->c_str(); };
  io.SetClipboardTextFn = [](void* data, const char* text) { *static_cast<std::string*>(data) = text; };
  route_clipboard_through_layer(io);
  std::string field;
  const auto draw = testing::field_window("address", field);
  h.frame(draw);
  ASSERT_TRUE(h.click("address", draw));
  const auto shortcut = [&](ImGuiKey key) {
    io.KeyCtrl = true;
    h.press_key(key);
    h.frame(draw);
    h.frame(draw);
    io.KeyCtrl = false;
  };
  system = "Tokyo 東京 🍜 ❤️";
  shortcut(ImGuiKey_V);
  EXPECT_EQ(field, "Tokyo 東京 🍜 ❤️");
  h.type_text(" 🌊");
  h.frame(draw);
  system.clear();
  shortcut(ImGuiKey_A);
  shortcut(ImGuiKey_C);
  EXPECT_EQ(system, "Tokyo 東京 🍜 ❤️ 🌊");
  EXPECT_EQ(field, system);
  // Shaped clusters and right-to-left words, pasted over it all and copied again, stay the real text.
  const std::string shaped = "🇯🇵 👨\u200D👩\u200D👧 مطبخ سارة E\u0301TE\u0301 क्षमा";
  system = shaped;
  shortcut(ImGuiKey_A);
  shortcut(ImGuiKey_V);
  EXPECT_EQ(field, shaped);
  system.clear();
  shortcut(ImGuiKey_A);
  shortcut(ImGuiKey_C);
  EXPECT_EQ(system, shaped);
}

TEST(TextLayer, TheInterfaceSymbolsAreThereFromTheStart) {
  const std::u32string symbols = code_points(interface_symbols());
  for (char32_t cp : symbols) {
    const bool found = std::any_of(shown_glyphs().begin(), shown_glyphs().end(),
                                   [&](const ShownGlyph& g) { return g.code_point == cp; });
    EXPECT_TRUE(found) << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace qf
