/*
 * Draws the window through a Harness and follows its text down to the glyphs. A label passes
 * through to_display_text, which yields the characters ImGui is handed; shown_glyphs leads from
 * those back to the real characters, and the harness's fonts tell where each glyph came from.
 * Characters enter the text layer first and the atlas catches up on the next frame, so the tests
 * register text, draw, and only then look up glyphs.
 */
#include "app/ui/fonts.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <unordered_map>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "app/ui/text_layer.hpp"

namespace qf {
namespace {

using testing::FixtureLibrary;
using testing::Harness;

// A library named the way yt-dlp names things, in many scripts.
constexpr const char* kRamenId = "rmn00000001";
// Both users call this before they create the app from fixture.base(). The joined family emoji and
// the variation selectors after some symbols bring in characters that take no space, beside those
// of the many scripts.
void fill_library(FixtureLibrary& fixture) {
  const std::string kitchen = "Tiny Kitchen 🍜";
  fixture.add_video(
      kitchen,
      {.title = "東京ラーメン 🍜 Ramen Night",
       .id = kRamenId,
       .description =
           "Recipe 🍜🥢 with ❤️ and 👍🏽\nΕλληνικά, Русский, 中文 ✓"});
  fixture.add_video(kitchen, {.title = "Day 1⧸7： Why？ ｜ the ＂best＂ part", .id = "day00000001"});
  fixture.add_video(
      kitchen,
      {.title = "Café crème à la française", .id = "cafe0000001", .playlist = "旅行 ✈️ Trips"});
  fixture.add_video("🌊🐙 Deep Sea Diaries",
                    {.title = "👨‍👩‍👧 family 🇯🇵 🇫🇷 flags", .id = "sea00000001"});
  fixture.add_video("🌊🐙 Deep Sea Diaries", {.title = "한국어 제목 and العربية", .id = "kor00000001"});
  fixture.add_video("Ελληνικά κανάλι", {.title = "Привет мир Ёё", .id = "grk00000001"});
  fixture.write_config();
}

// Every glyph the text layer knows, by what ImGui is handed.
std::unordered_map<char32_t, ShownGlyph> glyphs_by_shown() {
  // A snapshot: characters registered later are missing from it, so build it after the text has
  // gone through the text layer.
  std::unordered_map<char32_t, ShownGlyph> map;
  for (const ShownGlyph& g : shown_glyphs()) map.emplace(g.shown, g);
  return map;
}

// Labels of the last frame that are text on screen (fields and sliders record ids).
std::vector<std::string> drawn_texts(Harness& h) {
  std::vector<std::string> texts;
  for (const ItemRecord& item : h.ui().items) {
    switch (item.kind) {
      case ItemKind::TextField:
      case ItemKind::Combo:
      case ItemKind::Drag:
      case ItemKind::Slider:
      case ItemKind::Clickable:
        break;
      // A kind not named above counts as drawn text, so a new kind is checked unless it is added
      // to the skipped ones.
      default:
        texts.push_back(item.label);
    }
  }
  return texts;
}

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, which is why the tests use h.fonts()
    // without checking for null.
    if (!h.fonts()) GTEST_SKIP() << "fontconfig found no text fonts";
  }
  Harness h;
  FixtureLibrary fixture;
};

TEST_F(FontsTest, EveryCharacterTheWindowDrawsHasARealGlyph) {
  fill_library(fixture);
  LibraryApp app = new_library_app_in(h.ui(), fixture.base());
  app.selected_id = kRamenId;  // the details panel shows the description
  h.frames(app, 3);
  const std::vector<std::string> texts = drawn_texts(h);
  ASSERT_FALSE(texts.empty());
  // These two show that the loop really met the description and the emoji; otherwise it could pass
  // on a window that drew neither.
  bool saw_description = false;
  bool saw_emoji = false;
  const auto known = glyphs_by_shown();
  const UiFonts& fonts = h.ui().fonts;
  for (const std::string& text : texts) {
    saw_description = saw_description || text.starts_with("Recipe 🍜");
    const std::string shown = to_display_text(text);
    std::size_t i = 0;
    while (i < shown.size()) {
      // decode_lossy moves `i` past the character it reads, so the `continue` below cannot stall
      // the loop.
      const char32_t cp = decode_lossy(shown, i);
      if (cp == U'\n' || cp == U'\t') continue;
      const auto g = known.find(cp);
      ASSERT_NE(g, known.end()) << text;
      // `cp` is what the font is asked for, while `real` is the character it stands for; Unicode
      // properties make sense only for `real`.
      const char32_t real = g->second.code_point;
      for (ImFont* font : {fonts.small, fonts.body, fonts.monospace, fonts.heading}) {
        // FindGlyph would return the fallback glyph for a missing character and hide the gap; this
        // call returns null.
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
        ASSERT_NE(glyph, nullptr) << std::hex << static_cast<unsigned>(real) << " in " << text;
        const GlyphOrigin origin = h.fonts()->origin(g->second, font == fonts.monospace);
        EXPECT_NE(origin.source, GlyphSource::Placeholder)
            << std::hex << static_cast<unsigned>(real) << " in " << text;
        // Only characters that Unicode lets a renderer ignore may be invisible, and they must not
        // widen the text. Others need a visible glyph, except the space.
        if (origin.source == GlyphSource::Invisible) {
          EXPECT_TRUE(u_hasBinaryProperty(static_cast<UChar32>(real), UCHAR_DEFAULT_IGNORABLE_CODE_POINT));
          EXPECT_EQ(glyph->AdvanceX, 0.0f);
        } else {
          EXPECT_TRUE(glyph->Visible || real == U' ') << std::hex << static_cast<unsigned>(real);
        }
        // U+1F35C is the noodle bowl of the kitchen's name and the ramen video; it must come from
        // a colour font in all four styles.
        if (real == U'\U0001F35C') {
          saw_emoji = true;
          EXPECT_EQ(origin.source, GlyphSource::ColourFont) << origin.file;
          EXPECT_TRUE(glyph->Colored);
        }
      }
    }
  }
  EXPECT_TRUE(saw_description);
  EXPECT_TRUE(saw_emoji);
}

TEST_F(FontsTest, CharactersWithoutAFontGetOneBoxEach) {
  // U+0378 is unassigned and U+10FFFD private use: no installed font has them.
  const std::string shown = to_display_text("a\u0378\U0010FFFD");
  // The characters were registered by to_display_text above; this frame brings their glyphs into
  // the atlas before the lookups.
  h.frame([](UiContext&) {});
  const auto known = glyphs_by_shown();
  // Starts after the "a", which takes one byte.
  std::size_t i = 1;
  for (int k = 0; k < 2; ++k) {
    const char32_t cp = decode_lossy(shown, i);
    const ShownGlyph& g = known.at(cp);
    EXPECT_EQ(h.fonts()->origin(g, false).source, GlyphSource::Placeholder);
    const ImFontGlyph* glyph = h.ui().fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(cp));
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Visible);
    EXPECT_GT(glyph->AdvanceX, 0.0f);
  }
  // Text measures one box per character, the placeholder's width each.
  float one = 0.0f;
  float two = 0.0f;
  // Text is measured inside a frame, with the body font pushed, as ImGui measures with the current
  // font.
  h.frame([&](UiContext& ui) {
    ImGui::PushFont(ui.fonts.body);
    one = ImGui::CalcTextSize(to_display_text("\u0378").c_str()).x;
    two = ImGui::CalcTextSize(to_display_text("\u0378\U0010FFFD").c_str()).x;
    ImGui::PopFont();
  });
  const float box =
      h.ui().fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(kPlaceholderStandIn))->AdvanceX;
  EXPECT_FLOAT_EQ(one, box);
  EXPECT_FLOAT_EQ(two, 2 * box);
}

TEST_F(FontsTest, NewTextRebuildsTheAtlasRasterisingOnlyWhatIsNew) {
  // Builds the atlas for the text known so far, so that the counts below cover only what
  // register_text adds.
  h.frame([](UiContext&) {});
  EXPECT_FALSE(h.fonts()->outdated());
  register_text("新しい 文字 🦑");
  EXPECT_TRUE(h.fonts()->outdated());
  const std::size_t before = shown_glyphs().size();
  h.frame([](UiContext&) {});
  EXPECT_FALSE(h.fonts()->outdated());
  const AtlasStats& stats = h.fonts()->stats();
  // The bound is 24 glyphs, which holds only if the earlier ones are reused rather than drawn
  // again.
  EXPECT_LE(stats.rasterised, 4 * 6u);  // at most the six new characters in four styles
  EXPECT_GT(stats.rasterised, 0u);
  EXPECT_LE(stats.width, kMaxAtlasSide);
  EXPECT_LE(stats.height, kMaxAtlasSide);
  EXPECT_EQ(stats.left_out, 0u);
  for (const ShownGlyph& g : shown_glyphs()) {
    if (g.code_point == U'\U0001F991') {
      // The squid is recognised by its real code point but looked up by the character ImGui is
      // handed.
      EXPECT_NE(h.ui().fonts.heading->FindGlyphNoFallback(static_cast<ImWchar>(g.shown)), nullptr);
    }
  }
  EXPECT_EQ(shown_glyphs().size(), before);
}

TEST_F(FontsTest, TypingACjkWordAndAnEmojiIntoTheFilterFindsTheVideo) {
  fill_library(fixture);
  LibraryApp app = new_library_app_in(h.ui(), fixture.base());
  h.frames(app, 2);
  ASSERT_TRUE(h.click("filter", app));
  h.type_text("ラーメン 🍜");
  h.frames(app, 3);
  EXPECT_EQ(app.filter, "ラーメン 🍜");
  EXPECT_EQ(testing::card_ids(h), std::vector<std::string>{kRamenId});
}

}  // namespace
}  // namespace qf
