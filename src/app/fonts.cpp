#include "app/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/text_layer.hpp"

namespace qf {
namespace {

struct FcConfigDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcConfigDeleter>;

struct CharSetDeleter {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using CharSetPtr = std::unique_ptr<FcCharSet, CharSetDeleter>;

std::vector<char32_t> symbol_code_points() {
  std::vector<char32_t> cps;
  const std::string_view symbols = interface_symbols();
  std::size_t i = 0;
  while (i < symbols.size()) cps.push_back(decode_utf8(symbols, i));
  for (const AstralSymbol& s : astral_symbols()) cps.push_back(s.code_point);
  return cps;
}

Result<std::filesystem::path> match_font(const char* family, const FcCharSet* needs) {
  PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family)));
  if (!pattern) return fail(std::string("fontconfig cannot parse ") + family);
  if (needs != nullptr) FcPatternAddCharSet(pattern.get(), FC_CHARSET, needs);
  FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return fail(std::string("no font for ") + family);
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
    return fail(std::string("no font file for ") + family);
  if (needs != nullptr) {
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetIsSubset(needs, has))
      return fail("no installed font has every symbol of the interface");
  }
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
  ~FtLibrary() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

struct FtFace {
  FT_Face face = nullptr;
  FtFace(FT_Library lib, const std::filesystem::path& path) {
    if (lib == nullptr || FT_New_Face(lib, path.c_str(), 0, &face) != 0) face = nullptr;
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;
  ~FtFace() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

// Latin Extended-A/B, Greek, general punctuation, currency signs and the replacement character.
constexpr ImWchar kExtra[] = {0x0100, 0x024F, 0x0370, 0x03FF, 0x2000, 0x206F,
                              0x20A0, 0x20CF, 0xFFFD, 0xFFFD, 0};

// A glyph drawn by FreeType, waiting for its place in the atlas.
struct PendingGlyph {
  int rect_id = -1;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> alpha;
};

// Pixel size that makes `face` as tall (ascent to descent) as ImGui's `size`.
FT_UInt ft_pixels_for(FT_Face face, float size) {
  const double height = static_cast<double>(face->ascender - face->descender);
  if (height <= 0) return static_cast<FT_UInt>(std::lround(size));
  return static_cast<FT_UInt>(std::max(1L, std::lround(size * face->units_per_EM / height)));
}

// ImGui's ascent for a font of `size` pixels, as its own rasteriser computes it.
float imgui_ascent(FT_Face face, float size) {
  if (face == nullptr) return size * 0.8f;
  const double height = static_cast<double>(face->ascender - face->descender);
  return static_cast<float>(std::round(face->ascender * size / height));
}

void add_astral_glyphs(ImFontAtlas& atlas, ImFont* font, float size, FT_Face text_face, FT_Face fallback,
                       std::vector<PendingGlyph>& pending) {
  if (fallback == nullptr) return;
  // The symbols share the text font's em, so they stand as tall as its letters.
  const FT_UInt em =
      text_face != nullptr ? ft_pixels_for(text_face, size) : static_cast<FT_UInt>(std::lround(size));
  if (FT_Set_Pixel_Sizes(fallback, 0, em) != 0) return;
  const float text_ascent = imgui_ascent(text_face, size);
  for (const AstralSymbol& s : astral_symbols()) {
    if (FT_Load_Char(fallback, s.code_point, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = fallback->glyph;
    const FT_Bitmap& bm = g->bitmap;
    PendingGlyph glyph;
    glyph.width = static_cast<int>(bm.width);
    glyph.height = static_cast<int>(bm.rows);
    glyph.alpha.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
    for (int y = 0; y < glyph.height; ++y) {
      for (int x = 0; x < glyph.width; ++x) {
        glyph.alpha[static_cast<std::size_t>(y) * glyph.width + x] = bm.buffer[y * bm.pitch + x];
      }
    }
    const float advance = static_cast<float>(g->advance.x) / 64.0f;
    const ImVec2 offset(static_cast<float>(g->bitmap_left),
                        std::round(text_ascent) - static_cast<float>(g->bitmap_top));
    glyph.rect_id =
        atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(s.stand_in), std::max(1, glyph.width),
                                     std::max(1, glyph.height), advance, offset);
    pending.push_back(std::move(glyph));
  }
}

}  // namespace

Result<FontFiles> find_font_files() {
  if (!FcInit()) return fail("fontconfig cannot start");
  // Nothing else here uses fontconfig: its configuration goes once the files are known.
  struct FcSession {
    FcSession() = default;
    FcSession(const FcSession&) = delete;
    FcSession& operator=(const FcSession&) = delete;
    ~FcSession() { FcFini(); }
  } session;
  FontFiles files;
  {
    CharSetPtr needs(FcCharSetCreate());
    for (char32_t cp : symbol_code_points()) FcCharSetAddChar(needs.get(), cp);
    auto sans = match_font("sans-serif", nullptr);
    if (!sans) return std::unexpected(sans.error());
    auto mono = match_font("monospace", nullptr);
    if (!mono) return std::unexpected(mono.error());
    auto fallback = match_font("sans-serif", needs.get());
    if (!fallback) fallback = match_font("Symbola", needs.get());
    if (!fallback) return std::unexpected(fallback.error());
    files.sans = std::move(*sans);
    files.mono = std::move(*mono);
    files.fallback = std::move(*fallback);
  }
  return files;
}

Result<UiFonts> build_ui_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale) {
  atlas.Clear();
  ImFontGlyphRangesBuilder text_ranges_builder;
  text_ranges_builder.AddRanges(atlas.GetGlyphRangesDefault());
  text_ranges_builder.AddRanges(atlas.GetGlyphRangesCyrillic());
  text_ranges_builder.AddRanges(kExtra);
  const std::string symbols(interface_symbols());
  text_ranges_builder.AddText(symbols.c_str());
  ImVector<ImWchar> text_ranges;
  text_ranges_builder.BuildRanges(&text_ranges);

  ImFontGlyphRangesBuilder symbol_ranges_builder;
  symbol_ranges_builder.AddText(symbols.c_str());
  symbol_ranges_builder.AddRanges(kExtra);
  ImVector<ImWchar> symbol_ranges;
  symbol_ranges_builder.BuildRanges(&symbol_ranges);

  FtLibrary ft;
  FtFace sans_face(ft.lib, files.sans);
  FtFace mono_face(ft.lib, files.mono);
  FtFace fallback_face(ft.lib, files.fallback);

  std::vector<PendingGlyph> pending;
  const auto add = [&](const std::filesystem::path& file, FT_Face face, float px) -> ImFont* {
    const float size = std::round(px * scale);
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* font = atlas.AddFontFromFileTTF(file.c_str(), size, &config, text_ranges.Data);
    if (font == nullptr) return nullptr;
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.OversampleH = 2;
    merge.OversampleV = 1;
    (void)atlas.AddFontFromFileTTF(files.fallback.c_str(), size, &merge, symbol_ranges.Data);
    add_astral_glyphs(atlas, font, size, face, fallback_face.face, pending);
    return font;
  };
  UiFonts fonts;
  // The body style goes first: ImGui's default font is the atlas's first.
  fonts.body = add(files.sans, sans_face.face, kBodyTextSize);
  fonts.small = add(files.sans, sans_face.face, kSmallTextSize);
  fonts.monospace = add(files.mono, mono_face.face, kMonospaceTextSize);
  fonts.heading = add(files.sans, sans_face.face, kHeadingTextSize);
  if (fonts.body == nullptr || fonts.small == nullptr || fonts.monospace == nullptr ||
      fonts.heading == nullptr) {
    atlas.Clear();
    return fail("cannot load the interface fonts");
  }
  if (!atlas.Build()) {
    atlas.Clear();
    return fail("cannot build the font atlas");
  }
  unsigned char* pixels = nullptr;
  int tex_w = 0;
  int tex_h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &tex_w, &tex_h);
  for (const PendingGlyph& glyph : pending) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect_id);
    if (rect == nullptr) continue;
    for (int y = 0; y < glyph.height; ++y) {
      for (int x = 0; x < glyph.width; ++x) {
        pixels[(rect->Y + y) * tex_w + rect->X + x] =
            glyph.alpha[static_cast<std::size_t>(y) * glyph.width + x];
      }
    }
  }
  // The glyph ranges above die with this call; the atlas must not look at them again.
  atlas.ClearInputData();
  return fonts;
}

}  // namespace qf
