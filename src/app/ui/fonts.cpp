#include "app/ui/fonts.hpp"

#include <fmt/core.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb.h>
#include FT_FREETYPE_H
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "app/ui/image_resample.hpp"
#include "file_reader.hpp"
#include "text.hpp"

namespace qf {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

struct FaceDeleter {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

struct HbFontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;

struct LibraryDeleter {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;

// The four styles in the order of UiFonts; the body style goes first, as
// ImGui's default font is the atlas's first.
struct StyleSpec {
  float size;
  bool monospace;
};
constexpr std::array<StyleSpec, 4> kStyles = {{
    {kBodyTextSize, false},
    {kSmallTextSize, false},
    {kMonospaceTextSize, true},
    {kHeadingTextSize, false},
}};

// ImGui lays out only the space itself from the font file: every other glyph is ours.
constexpr ImWchar kSpaceOnly[] = {0x20, 0x20, 0};

// One installed font that may draw glyphs.
struct FontFace {
  std::string file;
  int index = 0;
  bool colour = false;
  const FcCharSet* charset = nullptr;  // owned by a sorted font set; null: ask the face
  FacePtr face;                        // opened on first use
  bool failed = false;                 // FreeType could not open it
  HbFontPtr shaper;                    // HarfBuzz's view of it, opened on first use
  bool shaper_failed = false;
  FT_UInt pixels = 0;  // the size last set
};

// fontconfig is loaded while a font set lives (the fallback lists point into
// its caches) and let go with the last one, so nothing of it outlives them.
int g_fontconfig_users = 0;  // GUI thread only

struct FontconfigSession {
  FontconfigSession() : ok(g_fontconfig_users > 0 || FcInit() == FcTrue) {
    if (ok) ++g_fontconfig_users;
  }
  FontconfigSession(const FontconfigSession&) = delete;
  FontconfigSession& operator=(const FontconfigSession&) = delete;
  ~FontconfigSession() {
    if (ok && --g_fontconfig_users == 0) FcFini();
  }
  bool ok;
};

// Where one glyph comes from.
struct Resolved {
  GlyphSource source = GlyphSource::Placeholder;
  int face = -1;
  FT_UInt glyph_index = 0;
};

// A glyph drawn by FreeType (or the placeholder), kept between builds.
struct RasterGlyph {
  int width = 0;
  int height = 0;
  int left = 0;  // from the pen position to the bitmap's left edge
  int top = 0;   // from the baseline up to the bitmap's top edge
  float advance = 0.0f;
  bool colour = false;
  std::vector<std::uint8_t> alpha;    // coverage, for glyphs drawn in the text colour
  std::vector<std::uint32_t> pixels;  // colour glyphs: straight RGBA as ImGui packs it (IM_COL32)
};

std::uint32_t white_with_alpha(unsigned a) { return IM_COL32(255, 255, 255, a); }

// Pixel size that makes `face` as tall (ascent to descent) as ImGui's `size`.
FT_UInt pixels_for(FT_Face face, float size) {
  const double height = static_cast<double>(face->ascender - face->descender);
  if (height <= 0) return static_cast<FT_UInt>(std::lround(size));
  return static_cast<FT_UInt>(std::max(1L, std::lround(size * face->units_per_EM / height)));
}

Result<PatternPtr> match_text_font(const char* family) {
  PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family)));
  if (!pattern) return fail(std::string("fontconfig cannot parse ") + family);
  // ImGui reads the text font's metrics itself, from TrueType or OpenType files only.
  FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return fail(std::string("no font for ") + family);
  return match;
}

// The placeholder: an outlined box as tall as capital letters.
RasterGlyph placeholder_box(FT_UInt em) {
  RasterGlyph g;
  g.width = std::max(3, static_cast<int>(std::lround(em * 0.55)));
  g.height = std::max(4, static_cast<int>(std::lround(em * 0.75)));
  g.top = g.height;
  g.left = std::max(1, static_cast<int>(std::lround(em * 0.1)));
  g.advance = static_cast<float>(g.width + 2 * g.left);
  g.alpha.assign(static_cast<std::size_t>(g.width) * g.height, 0);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      if (x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1)
        g.alpha[static_cast<std::size_t>(y) * g.width + x] = 255;
    }
  }
  return g;
}

// A bitmap as FreeType hands it over.
struct BitmapView {
  int width = 0;
  int rows = 0;
  int pitch = 0;
  unsigned char pixel_mode = FT_PIXEL_MODE_GRAY;
  const unsigned char* buffer = nullptr;
};

BitmapView view_of(const FT_Bitmap& bm) {
  return {static_cast<int>(bm.width), static_cast<int>(bm.rows), bm.pitch, bm.pixel_mode, bm.buffer};
}

// Premultiplied RGBA of a bitmap: colour glyphs as they are, coverage as white.
RgbaImage premultiplied_rgba(const BitmapView& bm) {
  RgbaImage image{bm.width, bm.rows,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(bm.width) * bm.rows * 4)};
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < bm.rows; ++y) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_BGRA:
        for (int x = 0; x < bm.width; ++x, out += 4, row += 4) {
          out[0] = row[2];
          out[1] = row[1];
          out[2] = row[0];
          out[3] = row[3];
        }
        break;
      case FT_PIXEL_MODE_MONO:
        for (int x = 0; x < bm.width; ++x, out += 4)
          std::fill_n(out, 4, ((row[x >> 3] >> (7 - (x & 7))) & 1u) ? 255 : 0);
        break;
      default:
        for (int x = 0; x < bm.width; ++x, out += 4) std::fill_n(out, 4, row[x]);
        break;
    }
  }
  return image;
}

// A glyph's pixels from premultiplied RGBA: straight colour (ImGui blends straight
// alpha) for colour glyphs, else the coverage.
void store_pixels(RgbaImage image, bool colour, RasterGlyph& g) {
  g.colour = colour;
  g.width = image.width;
  g.height = image.height;
  const std::size_t count = static_cast<std::size_t>(g.width) * g.height;
  const std::uint8_t* p = image.pixels.data();
  if (colour) {
    unpremultiply(image);
    g.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i, p += 4) g.pixels[i] = IM_COL32(p[0], p[1], p[2], p[3]);
  } else {
    g.alpha.resize(count);
    for (std::size_t i = 0; i < count; ++i, p += 4) g.alpha[i] = p[3];
  }
}

// Copies a bitmap pixel for pixel.
void copy_bitmap(const BitmapView& bm, RasterGlyph& g) {
  if (bm.width == 0 || bm.rows == 0) return;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
    store_pixels(premultiplied_rgba(bm), bm.pixel_mode == FT_PIXEL_MODE_BGRA, g);
    return;
  }
  g.width = bm.width;
  g.height = bm.rows;
  g.alpha.resize(static_cast<std::size_t>(bm.width) * bm.rows);
  for (int y = 0; y < bm.rows; ++y) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    std::copy_n(row, bm.width, g.alpha.data() + static_cast<std::size_t>(y) * bm.width);
  }
}

// Size of a side scaled by `scale`: rounded, at least one pixel.
int scaled_side(int n, double scale) { return std::max(1, static_cast<int>(std::lround(n * scale))); }

// Copies a premultiplied strike glyph scaled by `scale` (colour strikes come in one large size).
void copy_scaled(const RgbaImage& image, bool colour, double scale, RasterGlyph& g) {
  if (image.width == 0 || image.height == 0) return;
  store_pixels(
      resample_premultiplied(image, scaled_side(image.width, scale), scaled_side(image.height, scale)),
      colour, g);
}

// A placed glyph of the atlas page: style, glyph index and position in the page.
struct Placement {
  int style;
  std::size_t glyph;
  int x = -1;
  int y = -1;
};

std::string face_key_of(const std::string& file, int index) { return file + '\n' + std::to_string(index); }

}  // namespace

struct UiFontSet::State final : ShapingFonts {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() override { forget_text_shaper(this); }

  FontconfigSession fontconfig;  // first: it goes last
  LibraryPtr library;
  std::vector<FontSetPtr> sorted_sets;  // keep the fallback lists' character sets alive
  std::vector<FontFace> faces;
  std::unordered_map<std::string, int> face_by_key;
  std::array<int, 2> primary{-1, -1};  // proportional, monospace
  std::array<std::string, 2> primary_bytes;
  std::array<std::vector<int>, 2> fallbacks;  // fontconfig's order for each text font
  std::vector<int> emoji;                     // colour fonts for emoji presentation
  float scale = 1.0f;
  std::array<FT_UInt, kStyles.size()> em{};

  // Both aligned with shown_glyphs(), which only grows.
  std::array<std::vector<Resolved>, 2> resolved;
  std::array<std::vector<RasterGlyph>, kStyles.size()> rasters;
  std::size_t built = 0;  // glyphs in the last build
  AtlasStats stats;

  // The last glyph loaded from a colour strike: its four styles scale this one
  // copy, as decoding a strike's image costs far more than scaling it.
  struct StrikeGlyph {
    int face = -1;
    FT_UInt index = 0;
    bool ok = false;
    bool colour = false;
    RgbaImage image;  // premultiplied
    double ppem = 0.0;
    double shrunk = 1.0;  // the kept bitmap's size against the strike's
    int left = 0;
    int top = 0;
    double advance = 0.0;
  } strike;

  // Loads a glyph of a font that comes in fixed sizes only, once for all styles,
  // kept at twice the largest style's size (the styles scale it down from there).
  const StrikeGlyph& strike_glyph(const Resolved& r, FT_UInt em) {
    if (strike.face == r.face && strike.index == r.glyph_index) return strike;
    strike = StrikeGlyph{};
    strike.face = r.face;
    strike.index = r.glyph_index;
    FT_Face face = face_of(r.face);
    set_pixels(r.face, em);
    if (FT_Load_Glyph(face, r.glyph_index, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return strike;
    const FT_GlyphSlot slot = face->glyph;
    const BitmapView bm = view_of(slot->bitmap);
    strike.ppem = face->size->metrics.y_ppem;
    const double keep =
        strike.ppem > 0 ? 2.0 * *std::max_element(this->em.begin(), this->em.end()) / strike.ppem : 1.0;
    strike.colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
    strike.image = premultiplied_rgba(bm);
    if (strike.colour && keep < 1.0 && bm.width > 0 && bm.rows > 0) {
      const int dw = scaled_side(bm.width, keep);
      strike.shrunk = static_cast<double>(dw) / bm.width;
      strike.image = resample_premultiplied(strike.image, dw, scaled_side(bm.rows, keep));
    }
    strike.left = slot->bitmap_left;
    strike.top = slot->bitmap_top;
    strike.advance = static_cast<double>(slot->advance.x) / 64.0;
    strike.ok = strike.ppem > 0;
    return strike;
  }

  [[nodiscard]] bool from_strike(const Resolved& r) {
    if (r.source != GlyphSource::ColourFont || r.face < 0) return false;
    FT_Face face = face_of(r.face);
    return face != nullptr && !FT_IS_SCALABLE(face);
  }

  int add_face(const std::string& file, int index, bool colour, const FcCharSet* charset) {
    const std::string key = face_key_of(file, index);
    if (auto it = face_by_key.find(key); it != face_by_key.end()) {
      FontFace& known = faces[static_cast<std::size_t>(it->second)];
      if (known.charset == nullptr) known.charset = charset;
      return it->second;
    }
    FontFace face;
    face.file = file;
    face.index = index;
    face.colour = colour;
    face.charset = charset;
    faces.push_back(std::move(face));
    const int id = static_cast<int>(faces.size() - 1);
    face_by_key.emplace(key, id);
    return id;
  }

  FT_Face face_of(int id) {
    FontFace& f = faces[static_cast<std::size_t>(id)];
    if (!f.face && !f.failed) {
      FT_Face face = nullptr;
      if (FT_New_Face(library.get(), f.file.c_str(), f.index, &face) == 0) {
        f.face.reset(face);
      } else {
        f.failed = true;
      }
    }
    return f.face.get();
  }

  // fontconfig's list of fonts for `family`, best first; only colour fonts when asked.
  std::vector<int> sorted_fonts(const char* family, bool colour_only) {
    std::vector<int> ids;
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family)));
    if (!pattern) return ids;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FontSetPtr set(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    if (!set) return ids;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* file = nullptr;
      FcCharSet* charset = nullptr;
      int index = 0;
      FcBool colour = FcFalse;
      FcBool scalable = FcTrue;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
      (void)FcPatternGetInteger(font, FC_INDEX, 0, &index);
      (void)FcPatternGetBool(font, FC_COLOR, 0, &colour);
      (void)FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
      if (colour_only && colour != FcTrue) continue;
      // Bitmap fonts come in fixed sizes that would not match the text.
      if (scalable != FcTrue && colour != FcTrue) continue;
      ids.push_back(add_face(reinterpret_cast<const char*>(file), index, colour == FcTrue, charset));
    }
    sorted_sets.push_back(std::move(set));
    return ids;
  }

  FT_UInt glyph_in(int id, char32_t cp) {
    const FontFace& f = faces[static_cast<std::size_t>(id)];
    if (f.charset != nullptr && !FcCharSetHasChar(f.charset, cp)) return 0;
    FT_Face face = face_of(id);
    return face != nullptr ? FT_Get_Char_Index(face, cp) : 0;
  }

  // The first face, in the order every glyph is looked up in, whose `index_in`
  // (a glyph index, 0 for none) finds the glyph.
  template <class IndexIn>
  Resolved first_face(int text, bool emoji_first, IndexIn index_in) {
    const auto first_in = [&](const std::vector<int>& list, bool colour) -> Resolved {
      for (int id : list) {
        if (faces[static_cast<std::size_t>(id)].colour != colour) continue;
        if (const FT_UInt index = index_in(id); index != 0)
          return {colour ? GlyphSource::ColourFont : GlyphSource::FallbackFont, id, index};
      }
      return {};
    };
    const int primary_id = primary[static_cast<std::size_t>(text)];
    const std::vector<int>& list = fallbacks[static_cast<std::size_t>(text)];
    if (emoji_first) {
      if (Resolved r = first_in(emoji, true); r.face >= 0) return r;
    }
    if (const FT_UInt index = index_in(primary_id); index != 0)
      return {GlyphSource::TextFont, primary_id, index};
    for (const bool colour : {false, true}) {
      if (Resolved r = first_in(list, colour); r.face >= 0) return r;
    }
    if (Resolved r = first_in(emoji, true); r.face >= 0) return r;
    return {};
  }

  Resolved resolve(int text, const ShownGlyph& g) {
    const char32_t cp = g.code_point;
    if (g.shown == kPlaceholderStandIn) return {};
    if (g.cluster >= 0) return resolve_cluster(text, shaped_cluster(g.cluster));
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      return {GlyphSource::Invisible, -1, 0};
    return first_face(text, g.emoji, [&](int id) { return glyph_in(id, cp); });
  }

  // A shaped cluster's face, by its name; its first glyph stands for the whole.
  Resolved resolve_cluster(int text, const StandInCluster& c) {
    const auto it = face_by_key.find(c.face_key);
    if (it == face_by_key.end()) return {};
    const int id = it->second;
    if (c.shaped.glyphs.empty()) return {GlyphSource::Invisible, -1, 0};
    const GlyphSource source = id == primary[static_cast<std::size_t>(text)] ? GlyphSource::TextFont
                               : faces[static_cast<std::size_t>(id)].colour  ? GlyphSource::ColourFont
                                                                             : GlyphSource::FallbackFont;
    return {source, id, c.shaped.glyphs.front().index};
  }

  // ShapingFonts: shaping looks fonts up as the proportional styles do.
  int face_of_char(char32_t cp, bool emoji) override { return resolve(0, ShownGlyph{cp, emoji, 0}).face; }

  int face_of_cluster(std::u32string_view cluster, bool emoji) override {
    std::u32string visible;
    for (const char32_t cp : cluster) {
      if (!u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        visible.push_back(cp);
    }
    if (visible.empty()) return -1;
    const Resolved all = first_face(0, emoji, [&](int id) -> FT_UInt {
      for (const char32_t cp : visible) {
        if (glyph_in(id, cp) == 0) return 0;
      }
      return glyph_in(id, visible.front());
    });
    return all.face >= 0 ? all.face : face_of_char(visible.front(), emoji);
  }

  hb_font_t* hb_font_of(int id) override {
    if (id < 0) return nullptr;
    FontFace& f = faces[static_cast<std::size_t>(id)];
    if (!f.shaper && !f.shaper_failed) {
      hb_blob_t* blob = hb_blob_create_from_file_or_fail(f.file.c_str());
      if (blob != nullptr) {
        hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(f.index));
        f.shaper.reset(hb_font_create(face));
        hb_face_destroy(face);
        hb_blob_destroy(blob);
      }
      f.shaper_failed = !f.shaper;
    }
    return f.shaper.get();
  }

  [[nodiscard]] std::string face_key(int id) const override {
    if (id < 0) return {};
    const FontFace& f = faces[static_cast<std::size_t>(id)];
    return face_key_of(f.file, f.index);
  }

  void set_pixels(int id, FT_UInt px) {
    FontFace& f = faces[static_cast<std::size_t>(id)];
    if (f.pixels == px) return;
    FT_Face face = f.face.get();
    if (FT_IS_SCALABLE(face)) {
      (void)FT_Set_Pixel_Sizes(face, 0, px);
    } else if (face->num_fixed_sizes > 0) {
      // The smallest strike at least as large, else the largest.
      int best = 0;
      for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const FT_Pos have = face->available_sizes[best].y_ppem;
        const FT_Pos next = face->available_sizes[i].y_ppem;
        const FT_Pos want = static_cast<FT_Pos>(px) * 64;
        if ((have < want && next > have) || (next >= want && next < have)) best = i;
      }
      (void)FT_Select_Size(face, best);
    }
    f.pixels = px;
  }

  RasterGlyph rasterise(std::size_t style, const Resolved& r) {
    const FT_UInt em = this->em[style];
    if (r.source == GlyphSource::Invisible) return {};
    if (r.source == GlyphSource::Placeholder || r.face < 0) return placeholder_box(em);
    if (from_strike(r)) {
      const StrikeGlyph& sg = strike_glyph(r, em);
      if (!sg.ok) return placeholder_box(em);
      const double scale = static_cast<double>(em) / sg.ppem;
      RasterGlyph g;
      copy_scaled(sg.image, sg.colour, scale / sg.shrunk, g);
      g.left = static_cast<int>(std::lround(sg.left * scale));
      g.top = static_cast<int>(std::lround(sg.top * scale));
      g.advance = static_cast<float>(std::lround(sg.advance * scale));
      return g;
    }
    FT_Face face = face_of(r.face);
    set_pixels(r.face, em);
    const bool colour = r.source == GlyphSource::ColourFont;
    // The text font is hinted lightly, as fontconfig's default asks; fallback
    // fonts (mostly CJK, where the auto-hinter is slow and helps little) are not.
    const FT_Int32 hinting = r.source == GlyphSource::TextFont ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING;
    const FT_Int32 flags =
        colour ? (FT_LOAD_COLOR | FT_LOAD_RENDER) : (FT_LOAD_RENDER | hinting | FT_LOAD_NO_BITMAP);
    if (FT_Load_Glyph(face, r.glyph_index, flags) != 0) return placeholder_box(em);
    const FT_GlyphSlot slot = face->glyph;
    RasterGlyph g;
    copy_bitmap(view_of(slot->bitmap), g);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = static_cast<float>(std::lround(static_cast<double>(slot->advance.x) / 64.0));
    return g;
  }

  // A shaped cluster drawn from its glyphs at their shaped places, as one glyph.
  RasterGlyph rasterise_cluster(std::size_t style, const StandInCluster& c, const Resolved& r) {
    if (r.source == GlyphSource::Invisible) return {};
    if (r.face < 0) return placeholder_box(em[style]);
    FT_Face face = face_of(r.face);
    const double unit =
        face != nullptr && face->units_per_EM > 0 ? static_cast<double>(em[style]) / face->units_per_EM : 0.0;
    const std::vector<ClusterGlyph>& glyphs = c.shaped.glyphs;
    const auto one = [&](const ClusterGlyph& cg) {
      return rasterise(style, Resolved{r.source, r.face, cg.index});
    };
    // One glyph where it stands keeps its own (hinted) width, so it is drawn as
    // the same glyph would be by itself (a decomposed "é" like the precomposed one).
    if (glyphs.size() == 1 && glyphs[0].x_offset == 0 && glyphs[0].y_offset == 0) return one(glyphs[0]);
    std::vector<std::pair<RasterGlyph, std::array<int, 2>>> parts;  // glyph, left and top
    std::int32_t pen = 0;
    for (const ClusterGlyph& cg : glyphs) {
      RasterGlyph part = one(cg);
      const int left = static_cast<int>(std::lround((pen + cg.x_offset) * unit)) + part.left;
      const int top = part.top + static_cast<int>(std::lround(cg.y_offset * unit));
      pen += cg.x_advance;
      if (part.width > 0 && part.height > 0) parts.push_back({std::move(part), {left, top}});
    }
    RasterGlyph g;
    g.advance = static_cast<float>(std::lround(pen * unit));
    if (parts.empty()) return g;
    int x0 = INT32_MAX, x1 = INT32_MIN, top = INT32_MIN, bottom = INT32_MAX;
    for (const auto& [part, at] : parts) {
      x0 = std::min(x0, at[0]);
      x1 = std::max(x1, at[0] + part.width);
      top = std::max(top, at[1]);
      bottom = std::min(bottom, at[1] - part.height);
      g.colour = g.colour || part.colour;
    }
    g.left = x0;
    g.top = top;
    g.width = x1 - x0;
    g.height = top - bottom;
    const std::size_t count = static_cast<std::size_t>(g.width) * g.height;
    if (g.colour) {
      g.pixels.assign(count, 0);
    } else {
      g.alpha.assign(count, 0);
    }
    for (const auto& [part, at] : parts) {
      for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
          const std::size_t from = static_cast<std::size_t>(y) * part.width + x;
          const std::size_t to = static_cast<std::size_t>(top - at[1] + y) * g.width + (at[0] - x0 + x);
          if (!g.colour) {
            g.alpha[to] = std::max(g.alpha[to], part.alpha[from]);
          } else {
            const std::uint32_t px = part.colour ? part.pixels[from] : white_with_alpha(part.alpha[from]);
            // Later glyphs go over earlier ones where they cover.
            if ((px >> IM_COL32_A_SHIFT) >= (g.pixels[to] >> IM_COL32_A_SHIFT)) g.pixels[to] = px;
          }
        }
      }
    }
    return g;
  }

  // The steps of a build: new glyphs looked up, then drawn (their count), the fonts added.
  void resolve_new(const std::vector<ShownGlyph>& glyphs);
  std::size_t rasterise_new(const std::vector<ShownGlyph>& glyphs);
  Result<std::array<ImFont*, kStyles.size()>> add_fonts(ImFontAtlas& atlas, int tex_width);

  // The glyph of shown_glyphs()[i] in `style`, drawn.
  RasterGlyph raster_of(std::size_t style, const ShownGlyph& glyph, const Resolved& r) {
    return glyph.cluster >= 0 ? rasterise_cluster(style, shaped_cluster(glyph.cluster), r)
                              : rasterise(style, r);
  }
};

UiFontSet::UiFontSet(std::unique_ptr<State> state) : state_(std::move(state)) {}
UiFontSet::UiFontSet(UiFontSet&&) noexcept = default;
UiFontSet& UiFontSet::operator=(UiFontSet&&) noexcept = default;
UiFontSet::~UiFontSet() = default;

Result<UiFontSet> UiFontSet::open(float scale) {
  auto state = std::make_unique<State>();
  if (!state->fontconfig.ok) return fail("fontconfig cannot start");
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return fail("FreeType cannot start");
  state->library.reset(library);
  state->scale = scale;
  const std::array<const char*, 2> families = {"sans-serif", "monospace"};
  for (std::size_t t = 0; t < families.size(); ++t) {
    auto match = match_text_font(families[t]);
    if (!match) return std::unexpected(match.error());
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match->get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
      return fail(std::string("no font file for ") + families[t]);
    (void)FcPatternGetInteger(match->get(), FC_INDEX, 0, &index);
    const std::string path(reinterpret_cast<const char*>(file));
    state->fallbacks[t] = state->sorted_fonts(families[t], false);
    state->primary[t] = state->add_face(path, index, false, nullptr);
    auto bytes = read_whole_file(path);
    if (state->face_of(state->primary[t]) == nullptr || !bytes || bytes->empty())
      return fail("cannot read the font file " + path);
    state->primary_bytes[t] = std::move(*bytes);
  }
  state->emoji = state->sorted_fonts("emoji", true);
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    const int primary = state->primary[kStyles[s].monospace ? 1 : 0];
    state->em[s] = pixels_for(state->face_of(primary), std::round(kStyles[s].size * scale));
  }
  set_text_shaper(state.get());
  return UiFontSet(std::move(state));
}

bool UiFontSet::outdated() const { return shown_glyphs().size() != state_->built; }

const AtlasStats& UiFontSet::stats() const { return state_->stats; }

GlyphOrigin UiFontSet::origin(const ShownGlyph& glyph, bool monospace) {
  const Resolved r = state_->resolve(monospace ? 1 : 0, glyph);
  GlyphOrigin o;
  o.source = r.source;
  if (r.face >= 0) o.file = state_->faces[static_cast<std::size_t>(r.face)].file;
  return o;
}

namespace {

using StyleRasters = std::array<std::vector<RasterGlyph>, kStyles.size()>;

// Where the glyphs go in the one page of the atlas that holds them all.
struct Packing {
  std::vector<Placement> placements;
  int tex_width = 512;
  int page_width = 0;
  int page_height = 0;
  std::size_t left_out = 0;  // glyphs that did not fit
};

const RasterGlyph& raster_at(const StyleRasters& rasters, const Placement& p) {
  return rasters[static_cast<std::size_t>(p.style)][p.glyph];
}

// Shelf packing, tallest first, into a page about square.
Packing pack(const StyleRasters& rasters, std::size_t n) {
  Packing out;
  std::size_t area = 0;
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    for (std::size_t i = 0; i < n; ++i) {
      const RasterGlyph& g = rasters[s][i];
      if (g.width == 0 || g.height == 0) continue;
      out.placements.push_back({static_cast<int>(s), i});
      area += static_cast<std::size_t>(g.width + 1) * static_cast<std::size_t>(g.height + 1);
    }
  }
  std::stable_sort(out.placements.begin(), out.placements.end(), [&](const Placement& a, const Placement& b) {
    return raster_at(rasters, a).height > raster_at(rasters, b).height;
  });
  // The narrowest power of two that keeps the page about square.
  const double needed = static_cast<double>(area) * 1.15;
  while (out.tex_width < kMaxAtlasSide && needed > static_cast<double>(out.tex_width) * out.tex_width)
    out.tex_width *= 2;
  out.page_width = out.tex_width - 1;         // ImGui's packer keeps one pixel of padding
  const int page_limit = kMaxAtlasSide - 64;  // room below for ImGui's own cursors and spaces
  int x = 0;
  int y = 0;
  int shelf = 0;
  for (Placement& p : out.placements) {
    const RasterGlyph& g = raster_at(rasters, p);
    if (x + g.width + 1 > out.page_width) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    if (y + g.height + 1 > page_limit) {
      ++out.left_out;
      continue;
    }
    p.x = x;
    p.y = y;
    x += g.width + 1;
    shelf = std::max(shelf, g.height + 1);
  }
  out.page_height = y + shelf;
  return out;
}

// The RGBA texture and where each style's glyph landed in it ({-1, -1}: left out).
struct CopiedPage {
  int width = 0;
  int height = 0;
  std::vector<std::pair<int, int>> where;  // style * n + glyph
};

// Copies the glyphs into the atlas's texture at the page ImGui packed for them.
Result<CopiedPage> copy_pixels(ImFontAtlas& atlas, int page, const Packing& packing,
                               const StyleRasters& rasters, std::size_t n) {
  unsigned char* rgba_bytes = nullptr;
  CopiedPage out;
  atlas.GetTexDataAsRGBA32(&rgba_bytes, &out.width, &out.height);
  auto* rgba = reinterpret_cast<std::uint32_t*>(rgba_bytes);
  const ImFontAtlasCustomRect* rect = page >= 0 ? atlas.GetCustomRectByIndex(page) : nullptr;
  if (page >= 0 && (rect == nullptr || !rect->IsPacked()))
    return fail("the font atlas has no room for the glyphs");
  out.where.assign(kStyles.size() * n, {-1, -1});
  for (const Placement& p : packing.placements) {
    if (p.x < 0) continue;
    const RasterGlyph& g = raster_at(rasters, p);
    const int ox = rect->X + p.x;
    const int oy = rect->Y + p.y;
    for (int row = 0; row < g.height; ++row) {
      std::uint32_t* dst = rgba + static_cast<std::size_t>(oy + row) * out.width + ox;
      const std::size_t from = static_cast<std::size_t>(row) * g.width;
      if (g.colour) {
        std::copy_n(g.pixels.data() + from, g.width, dst);
      } else {
        for (int k = 0; k < g.width; ++k) dst[k] = white_with_alpha(g.alpha[from + k]);
      }
    }
    out.where[static_cast<std::size_t>(p.style) * n + p.glyph] = {ox, oy};
  }
  return out;
}

// Hands every style's glyphs to its ImGui font; the count of glyphs in the atlas.
std::size_t register_glyphs(const std::array<ImFont*, kStyles.size()>& fonts, const StyleRasters& rasters,
                            const std::vector<ShownGlyph>& glyphs, const CopiedPage& page) {
  const std::size_t n = glyphs.size();
  const float inv_w = 1.0f / static_cast<float>(page.width);
  const float inv_h = 1.0f / static_cast<float>(page.height);
  std::size_t in_atlas = 0;
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    ImFont* font = fonts[s];
    const float baseline = std::floor(font->Ascent + 0.5f);  // where ImGui puts its own glyphs
    for (std::size_t i = 0; i < n; ++i) {
      const RasterGlyph& g = rasters[s][i];
      const auto [ox, oy] = page.where[s * n + i];
      const bool drawn = g.width > 0 && g.height > 0;
      if (drawn && ox < 0) continue;  // left out: the placeholder stands in
      const float x0 = static_cast<float>(g.left);
      const float y0 = baseline - static_cast<float>(g.top);
      if (drawn) {
        font->AddGlyph(nullptr, static_cast<ImWchar>(glyphs[i].shown), x0, y0, x0 + g.width, y0 + g.height,
                       ox * inv_w, oy * inv_h, (ox + g.width) * inv_w, (oy + g.height) * inv_h, g.advance);
        font->Glyphs.back().Colored = g.colour ? 1 : 0;
      } else {
        font->AddGlyph(nullptr, static_cast<ImWchar>(glyphs[i].shown), 0, 0, 0, 0, 0, 0, 0, 0, g.advance);
      }
      ++in_atlas;
    }
    font->FallbackChar = static_cast<ImWchar>(kPlaceholderStandIn);
    font->BuildLookupTable();
  }
  return in_atlas;
}

std::size_t kept_bytes(const StyleRasters& rasters) {
  std::size_t kept = 0;
  for (const auto& style : rasters) {
    for (const RasterGlyph& g : style)
      kept += sizeof(RasterGlyph) + g.alpha.size() + g.pixels.size() * sizeof(std::uint32_t);
  }
  return kept;
}

}  // namespace

void UiFontSet::State::resolve_new(const std::vector<ShownGlyph>& glyphs) {
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t i = resolved[t].size(); i < glyphs.size(); ++i)
      resolved[t].push_back(resolve(static_cast<int>(t), glyphs[i]));
  }
}

std::size_t UiFontSet::State::rasterise_new(const std::vector<ShownGlyph>& glyphs) {
  const std::size_t first_new = rasters[0].size();
  const std::size_t n = glyphs.size();
  const auto resolved_in = [&](std::size_t s, std::size_t i) -> const Resolved& {
    return resolved[kStyles[s].monospace ? 1 : 0][i];
  };
  // Style by style, so each font changes size four times only; strike glyphs
  // afterwards, glyph by glyph, so each is decoded once.
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    for (std::size_t i = first_new; i < n; ++i) {
      const Resolved& r = resolved_in(s, i);
      rasters[s].push_back(from_strike(r) ? RasterGlyph{} : raster_of(s, glyphs[i], r));
    }
  }
  for (std::size_t i = first_new; i < n; ++i) {
    for (std::size_t s = 0; s < kStyles.size(); ++s) {
      if (from_strike(resolved_in(s, i))) rasters[s][i] = raster_of(s, glyphs[i], resolved_in(s, i));
    }
  }
  strike = StrikeGlyph{};
  return (n - first_new) * kStyles.size();
}

Result<std::array<ImFont*, kStyles.size()>> UiFontSet::State::add_fonts(ImFontAtlas& atlas, int tex_width) {
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = tex_width;
  std::array<ImFont*, kStyles.size()> fonts{};
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    const std::size_t t = kStyles[s].monospace ? 1 : 0;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.FontNo = faces[static_cast<std::size_t>(primary[t])].index;
    config.PixelSnapH = true;
    config.OversampleH = 1;
    config.OversampleV = 1;
    std::string& bytes = primary_bytes[t];
    fonts[s] = atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()),
                                          std::round(kStyles[s].size * scale), &config, kSpaceOnly);
    if (fonts[s] == nullptr) return fail("cannot load the interface fonts");
  }
  return fonts;
}

Result<UiFonts> UiFontSet::build(ImFontAtlas& atlas) {
  State& st = *state_;
  const std::vector<ShownGlyph>& glyphs = shown_glyphs();
  const std::size_t n = glyphs.size();
  st.built = n;  // a failed build is not tried again until new glyphs come
  st.resolve_new(glyphs);
  const std::size_t rasterised = st.rasterise_new(glyphs);
  const Packing packing = pack(st.rasters, n);

  const ImTextureID texture = atlas.TexID;
  const auto failed = [&](const Error& e) -> Result<UiFonts> {
    atlas.Clear();
    return std::unexpected(e);
  };
  auto fonts = st.add_fonts(atlas, packing.tex_width);
  if (!fonts) return failed(fonts.error());
  const int page =
      packing.page_height > 0 ? atlas.AddCustomRectRegular(packing.page_width, packing.page_height) : -1;
  if (!atlas.Build()) return failed(Error{"cannot build the font atlas"});
  const auto copied = copy_pixels(atlas, page, packing, st.rasters, n);
  if (!copied) return failed(copied.error());
  const std::size_t in_atlas = register_glyphs(*fonts, st.rasters, glyphs, *copied);
  // The renderer uploads the RGBA copy; the alpha one is not needed again.
  ImGui::MemFree(atlas.TexPixelsAlpha8);
  atlas.TexPixelsAlpha8 = nullptr;
  // The glyph ranges and font configurations are not looked at again.
  atlas.ClearInputData();
  atlas.SetTexID(texture);

  if (packing.left_out > 0 && st.stats.left_out == 0)
    std::fprintf(stderr, "Warning: %zu glyphs do not fit into the font atlas\n", packing.left_out);
  st.stats = AtlasStats{in_atlas,      rasterised,     packing.left_out,
                        copied->width, copied->height, kept_bytes(st.rasters)};
  const std::array<ImFont*, kStyles.size()>& f = *fonts;
  return UiFonts{.small = f[1], .body = f[0], .monospace = f[2], .heading = f[3]};
}

bool refresh_ui_fonts(UiFontSet& fonts, ImFontAtlas& atlas, UiContext& ui) {
  if (!fonts.outdated()) return false;
  auto built = fonts.build(atlas);
  if (built) {
    ui.fonts = *built;
    return true;
  }
  fmt::print(stderr, "Warning: {}\n", escaped_controls(built.error().text));
  // ImGui's own font keeps the window usable.
  const ImTextureID texture = atlas.TexID;
  atlas.Clear();
  atlas.AddFontDefault();
  (void)atlas.Build();
  atlas.SetTexID(texture);
  ui.fonts = UiFonts{};
  return true;
}

}  // namespace qf
