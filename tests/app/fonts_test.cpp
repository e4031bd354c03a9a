#include "app/fonts.hpp"

#include <gtest/gtest.h>

#include <ios>
#include <string_view>

#include "app/support/harness.hpp"
#include "app/text_layer.hpp"

namespace qf {
namespace {

using testing::Harness;

// The harness builds the interface fonts as the window does.
TEST(Fonts, EverySymbolOfTheInterfaceHasAGlyphInEveryStyle) {
  Harness h;
  const UiFonts& fonts = h.ui().fonts;
  ASSERT_NE(fonts.body, nullptr) << "fontconfig found no interface fonts";
  for (ImFont* font : {fonts.small, fonts.body, fonts.monospace, fonts.heading}) {
    for (const AstralSymbol& s : astral_symbols()) {
      // The lookup without fallback returns null for an absent glyph, where FindGlyph would return
      // the fallback glyph and hide the gap.
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(s.stand_in));
      ASSERT_NE(glyph, nullptr) << std::hex << static_cast<unsigned>(s.code_point);
      EXPECT_GT(glyph->AdvanceX, 0.0f);
      EXPECT_GT(glyph->X1 - glyph->X0, 0.0f);
    }
    const std::string_view symbols = interface_symbols();
    std::size_t i = 0;
    while (i < symbols.size()) {
      // decode_utf8 moves i past the character it reads, which is what ends this loop.
      const char32_t cp = decode_utf8(symbols, i);
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
          << std::hex << static_cast<unsigned>(cp);
    }
  }
  EXPECT_LT(fonts.small->FontSize, fonts.monospace->FontSize);
  EXPECT_LT(fonts.monospace->FontSize, fonts.body->FontSize);
  EXPECT_LT(fonts.body->FontSize, fonts.heading->FontSize);
}

}  // namespace
}  // namespace qf
