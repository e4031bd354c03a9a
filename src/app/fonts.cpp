#include "app/fonts.hpp"

#include <fmt/core.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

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
  FT_UInt pixels = 0;                  // the size last set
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

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

// A bitmap as FreeType hands it over, or a copy of one.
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

// Copies a bitmap, scaled by `scale` (colour strikes come in one large size).
void copy_bitmap(const BitmapView& bm, double scale, RasterGlyph& g) {
  const int src_w = bm.width;
  const int src_h = bm.rows;
  if (src_w == 0 || src_h == 0) return;
  // Premultiplied RGBA of one source pixel.
  const auto source = [&](int x, int y, std::array<unsigned, 4>& px) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_BGRA:
        px = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4 + 0], row[x * 4 + 3]};
        break;
      case FT_PIXEL_MODE_MONO: {
        const unsigned a = ((row[x >> 3] >> (7 - (x & 7))) & 1u) ? 255u : 0u;
        px = {a, a, a, a};
        break;
      }
      default:
        px = {row[x], row[x], row[x], row[x]};
        break;
    }
  };
  g.colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
  if (scale == 1.0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {  // the common case, pixel for pixel
    g.width = src_w;
    g.height = src_h;
    g.alpha.resize(static_cast<std::size_t>(src_w) * src_h);
    for (int y = 0; y < src_h; ++y) {
      const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      std::copy_n(row, src_w, g.alpha.data() + static_cast<std::size_t>(y) * src_w);
    }
    return;
  }
  g.width = std::max(1, static_cast<int>(std::lround(src_w * scale)));
  g.height = std::max(1, static_cast<int>(std::lround(src_h * scale)));
  const std::size_t count = static_cast<std::size_t>(g.width) * g.height;
  if (g.colour) {
    g.pixels.resize(count);
  } else {
    g.alpha.resize(count);
  }
  std::array<unsigned, 4> px{};
  for (int y = 0; y < g.height; ++y) {
    const int sy0 = y * src_h / g.height;
    const int sy1 = std::max(sy0 + 1, (y + 1) * src_h / g.height);
    for (int x = 0; x < g.width; ++x) {
      const int sx0 = x * src_w / g.width;
      const int sx1 = std::max(sx0 + 1, (x + 1) * src_w / g.width);
      std::array<unsigned, 4> sum{};
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          source(sx, sy, px);
          for (int c = 0; c < 4; ++c) sum[c] += px[c];
        }
      }
      const unsigned n = static_cast<unsigned>((sy1 - sy0) * (sx1 - sx0));
      const unsigned a = sum[3] / n;
      const std::size_t at = static_cast<std::size_t>(y) * g.width + x;
      if (g.colour) {
        // ImGui blends straight alpha: undo the premultiplication.
        const auto straight = [&](unsigned v) { return a == 0 ? 0u : std::min(255u, v / n * 255u / a); };
        g.pixels[at] = IM_COL32(straight(sum[0]), straight(sum[1]), straight(sum[2]), a);
      } else {
        g.alpha[at] = static_cast<std::uint8_t>(a);
      }
    }
  }
}

// Shrinks a premultiplied BGRA bitmap to `dw` × `dh` by averaging, into `out`.
BitmapView shrink_bgra(const BitmapView& src, int dw, int dh, std::vector<unsigned char>& out) {
  out.assign(static_cast<std::size_t>(dw) * dh * 4, 0);
  for (int y = 0; y < dh; ++y) {
    const int sy0 = y * src.rows / dh;
    const int sy1 = std::max(sy0 + 1, (y + 1) * src.rows / dh);
    for (int x = 0; x < dw; ++x) {
      const int sx0 = x * src.width / dw;
      const int sx1 = std::max(sx0 + 1, (x + 1) * src.width / dw);
      std::array<unsigned, 4> sum{};
      for (int sy = sy0; sy < sy1; ++sy) {
        const unsigned char* p = src.buffer + static_cast<std::ptrdiff_t>(sy) * src.pitch + sx0 * 4;
        for (int sx = sx0; sx < sx1; ++sx, p += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      const auto n = static_cast<unsigned>((sy1 - sy0) * (sx1 - sx0));
      unsigned char* d = out.data() + (static_cast<std::size_t>(y) * dw + x) * 4;
      for (int c = 0; c < 4; ++c) d[c] = static_cast<unsigned char>(sum[c] / n);
    }
  }
  return {dw, dh, dw * 4, FT_PIXEL_MODE_BGRA, out.data()};
}

// A placed glyph of the atlas page: style, glyph index and position in the page.
struct Placement {
  int style;
  std::size_t glyph;
  int x = -1;
  int y = -1;
};

}  // namespace

struct UiFontSet::State {
  FontconfigSession fontconfig;  // first: it goes last
  LibraryPtr library;
  std::vector<FontSetPtr> sorted_sets;  // keep the fallback lists' character sets alive
  std::vector<FontFace> faces;
  std::unordered_map<std::string, int> face_by_key;
  std::array<int, 2> primary{-1, -1};  // proportional, monospace
  std::array<std::vector<unsigned char>, 2> primary_bytes;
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
    std::vector<unsigned char> pixels;
    BitmapView bitmap;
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
    BitmapView bm = view_of(slot->bitmap);
    const std::size_t row_bytes = static_cast<std::size_t>(std::abs(bm.pitch));
    strike.ppem = face->size->metrics.y_ppem;
    const double keep =
        strike.ppem > 0 ? 2.0 * *std::max_element(this->em.begin(), this->em.end()) / strike.ppem : 1.0;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && keep < 1.0 && bm.width > 0 && bm.rows > 0) {
      const int dw = std::max(1, static_cast<int>(std::lround(bm.width * keep)));
      const int dh = std::max(1, static_cast<int>(std::lround(bm.rows * keep)));
      strike.shrunk = static_cast<double>(dw) / bm.width;
      bm = shrink_bgra(bm, dw, dh, strike.pixels);
    } else {
      strike.pixels.assign(bm.buffer, bm.buffer + row_bytes * static_cast<std::size_t>(bm.rows));
      bm.buffer = strike.pixels.data();
      bm.pitch = static_cast<int>(row_bytes);
    }
    strike.bitmap = bm;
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
    const std::string key = file + '\n' + std::to_string(index);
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

  Resolved resolve(int text, const ShownGlyph& g) {
    const char32_t cp = g.code_point;
    if (g.shown == kPlaceholderStandIn) return {};
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      return {GlyphSource::Invisible, -1, 0};
    const auto first_in = [&](const std::vector<int>& list, bool colour) -> Resolved {
      for (int id : list) {
        if (faces[static_cast<std::size_t>(id)].colour != colour) continue;
        if (const FT_UInt index = glyph_in(id, cp); index != 0)
          return {colour ? GlyphSource::ColourFont : GlyphSource::FallbackFont, id, index};
      }
      return {};
    };
    const int primary_id = primary[static_cast<std::size_t>(text)];
    const std::vector<int>& list = fallbacks[static_cast<std::size_t>(text)];
    if (g.emoji) {
      if (Resolved r = first_in(emoji, true); r.face >= 0) return r;
    }
    if (const FT_UInt index = glyph_in(primary_id, cp); index != 0)
      return {GlyphSource::TextFont, primary_id, index};
    for (const bool colour : {false, true}) {
      if (Resolved r = first_in(list, colour); r.face >= 0) return r;
    }
    if (Resolved r = first_in(emoji, true); r.face >= 0) return r;
    return {};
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
      copy_bitmap(sg.bitmap, scale / sg.shrunk, g);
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
    copy_bitmap(view_of(slot->bitmap), 1.0, g);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = static_cast<float>(std::lround(static_cast<double>(slot->advance.x) / 64.0));
    return g;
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
    state->primary_bytes[t] = read_file(path);
    if (state->face_of(state->primary[t]) == nullptr || state->primary_bytes[t].empty())
      return fail("cannot read the font file " + path);
  }
  state->emoji = state->sorted_fonts("emoji", true);
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    const int primary = state->primary[kStyles[s].monospace ? 1 : 0];
    state->em[s] = pixels_for(state->face_of(primary), std::round(kStyles[s].size * scale));
  }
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

Result<UiFonts> UiFontSet::build(ImFontAtlas& atlas) {
  State& st = *state_;
  const std::vector<ShownGlyph>& glyphs = shown_glyphs();
  const std::size_t n = glyphs.size();
  st.built = n;  // a failed build is not tried again until new glyphs come
  std::size_t rasterised = 0;
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t i = st.resolved[t].size(); i < n; ++i)
      st.resolved[t].push_back(st.resolve(static_cast<int>(t), glyphs[i]));
  }
  const std::size_t first_new = st.rasters[0].size();
  const auto resolved_in = [&](std::size_t s, std::size_t i) -> const Resolved& {
    return st.resolved[kStyles[s].monospace ? 1 : 0][i];
  };
  // Style by style, so each font changes size four times only; strike glyphs
  // afterwards, glyph by glyph, so each is decoded once.
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    for (std::size_t i = first_new; i < n; ++i) {
      const Resolved& r = resolved_in(s, i);
      st.rasters[s].push_back(st.from_strike(r) ? RasterGlyph{} : st.rasterise(s, r));
      ++rasterised;
    }
  }
  for (std::size_t i = first_new; i < n; ++i) {
    for (std::size_t s = 0; s < kStyles.size(); ++s) {
      if (st.from_strike(resolved_in(s, i))) st.rasters[s][i] = st.rasterise(s, resolved_in(s, i));
    }
  }
  st.strike = State::StrikeGlyph{};

  // Shelf packing, tallest first, into one page of the atlas.
  std::vector<Placement> placements;
  std::size_t area = 0;
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    for (std::size_t i = 0; i < n; ++i) {
      const RasterGlyph& g = st.rasters[s][i];
      if (g.width == 0 || g.height == 0) continue;
      placements.push_back({static_cast<int>(s), i});
      area += static_cast<std::size_t>(g.width + 1) * static_cast<std::size_t>(g.height + 1);
    }
  }
  const auto raster = [&](const Placement& p) -> const RasterGlyph& {
    return st.rasters[static_cast<std::size_t>(p.style)][p.glyph];
  };
  std::stable_sort(placements.begin(), placements.end(), [&](const Placement& a, const Placement& b) {
    return raster(a).height > raster(b).height;
  });
  // The narrowest power of two that keeps the page about square.
  const double needed = static_cast<double>(area) * 1.15;
  int tex_width = 512;
  while (tex_width < kMaxAtlasSide && needed > static_cast<double>(tex_width) * tex_width) tex_width *= 2;
  const int page_width = tex_width - 1;       // ImGui's packer keeps one pixel of padding
  const int page_limit = kMaxAtlasSide - 64;  // room below for ImGui's own cursors and spaces
  int x = 0;
  int y = 0;
  int shelf = 0;
  std::size_t left_out = 0;
  for (Placement& p : placements) {
    const RasterGlyph& g = raster(p);
    if (x + g.width + 1 > page_width) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    if (y + g.height + 1 > page_limit) {
      ++left_out;
      continue;
    }
    p.x = x;
    p.y = y;
    x += g.width + 1;
    shelf = std::max(shelf, g.height + 1);
  }
  const int page_height = y + shelf;

  const ImTextureID texture = atlas.TexID;
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = tex_width;
  std::array<ImFont*, kStyles.size()> fonts{};
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    const std::size_t t = kStyles[s].monospace ? 1 : 0;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.FontNo = st.faces[static_cast<std::size_t>(st.primary[t])].index;
    config.PixelSnapH = true;
    config.OversampleH = 1;
    config.OversampleV = 1;
    std::vector<unsigned char>& bytes = st.primary_bytes[t];
    fonts[s] = atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()),
                                          std::round(kStyles[s].size * st.scale), &config, kSpaceOnly);
    if (fonts[s] == nullptr) {
      atlas.Clear();
      return fail("cannot load the interface fonts");
    }
  }
  const int page = page_height > 0 ? atlas.AddCustomRectRegular(page_width, page_height) : -1;
  if (!atlas.Build()) {
    atlas.Clear();
    return fail("cannot build the font atlas");
  }
  unsigned char* rgba_bytes = nullptr;
  int tw = 0;
  int th = 0;
  atlas.GetTexDataAsRGBA32(&rgba_bytes, &tw, &th);
  auto* rgba = reinterpret_cast<std::uint32_t*>(rgba_bytes);
  const ImFontAtlasCustomRect* rect = page >= 0 ? atlas.GetCustomRectByIndex(page) : nullptr;
  if (page >= 0 && (rect == nullptr || !rect->IsPacked())) {
    atlas.Clear();
    return fail("the font atlas has no room for the glyphs");
  }
  std::vector<std::pair<int, int>> where(kStyles.size() * n, {-1, -1});
  for (const Placement& p : placements) {
    if (p.x < 0) continue;
    const RasterGlyph& g = raster(p);
    const int ox = rect->X + p.x;
    const int oy = rect->Y + p.y;
    for (int row = 0; row < g.height; ++row) {
      std::uint32_t* out = rgba + static_cast<std::size_t>(oy + row) * tw + ox;
      const std::size_t from = static_cast<std::size_t>(row) * g.width;
      if (g.colour) {
        std::copy_n(g.pixels.data() + from, g.width, out);
      } else {
        for (int k = 0; k < g.width; ++k) out[k] = white_with_alpha(g.alpha[from + k]);
      }
    }
    where[static_cast<std::size_t>(p.style) * n + p.glyph] = {ox, oy};
  }
  const float inv_w = 1.0f / static_cast<float>(tw);
  const float inv_h = 1.0f / static_cast<float>(th);
  std::size_t in_atlas = 0;
  for (std::size_t s = 0; s < kStyles.size(); ++s) {
    ImFont* font = fonts[s];
    const float baseline = std::floor(font->Ascent + 0.5f);  // where ImGui puts its own glyphs
    for (std::size_t i = 0; i < n; ++i) {
      const RasterGlyph& g = st.rasters[s][i];
      const auto [ox, oy] = where[s * n + i];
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
  // The renderer uploads the RGBA copy; the alpha one is not needed again.
  ImGui::MemFree(atlas.TexPixelsAlpha8);
  atlas.TexPixelsAlpha8 = nullptr;
  // The glyph ranges and font configurations are not looked at again.
  atlas.ClearInputData();
  atlas.SetTexID(texture);

  std::size_t kept = 0;
  for (const auto& style : st.rasters) {
    for (const RasterGlyph& g : style)
      kept += sizeof(RasterGlyph) + g.alpha.size() + g.pixels.size() * sizeof(std::uint32_t);
  }
  if (left_out > 0 && st.stats.left_out == 0)
    std::fprintf(stderr, "Warning: %zu glyphs do not fit into the font atlas\n", left_out);
  st.stats = AtlasStats{in_atlas, rasterised, left_out, tw, th, kept};
  return UiFonts{.small = fonts[1], .body = fonts[0], .monospace = fonts[2], .heading = fonts[3]};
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
