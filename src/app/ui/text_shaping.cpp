/*
 * Turns one line of text into pieces that are either left as plain characters or carry shaped
 * glyphs. needs_shaping is the cheap first test; shape_line then builds a LineShaper, which works
 * in UTF-16 and shapes either in visual order (bidi runs, split into font runs) or cluster by
 * cluster in logical order. Only the visual path turns clusters back into plain characters when
 * their glyphs are the characters' own. The ICU and HarfBuzz objects sit in a ShapingScratch
 * reused from line to line, so one scratch serves one line at a time.
 */
#include "app/ui/text_shaping.hpp"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <memory>

#include "utf8.hpp"

namespace qf {
namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kCombiningKeycap = 0x20E3;
constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;

// The value 0 switches standard and contextual ligatures off over the whole buffer, so "fi" keeps
// a glyph per character and can still pass plain(); features a script requires stay on.
constexpr std::array<hb_feature_t, 2> kFeatures = {{
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
}};

bool has(char32_t cp, UProperty p) { return u_hasBinaryProperty(static_cast<UChar32>(cp), p); }
bool ignorable(char32_t cp) { return has(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }
bool regional_indicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(char32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool tag(char32_t cp) { return cp >= 0xE0020 && cp <= 0xE007F; }

struct BidiDeleter {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
struct BreakDeleter {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// A character above U+FFFF takes two units: U+1F600 becomes D83D DE00. Indexes into the result
// therefore count units, not characters.
std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char32_t cp : text) {
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(U16_LEAD(cp)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u32string to_utf32(std::u16string_view text) {
  std::u32string out;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
    UChar32 cp = 0;
    U16_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace

// A selector decides only for characters with the Emoji property; otherwise the default
// presentation holds. U+2764 followed by U+FE0F gives true, while U+2764 alone gives false because
// its default is text. Callers pass 0 as `next` at the end of the text.
bool emoji_presentation(char32_t cp, char32_t next) {
  if (has(cp, UCHAR_EMOJI) && (next == kEmojiSelector || next == kTextSelector))
    return next == kEmojiSelector;
  return has(cp, UCHAR_EMOJI_PRESENTATION);
}

struct ShapingScratch::Objects {
  // May be null when memory runs out; reordered() checks for that.
  std::unique_ptr<UBiDi, BidiDeleter> bidi{ubidi_open()};
  std::unique_ptr<UBreakIterator, BreakDeleter> breaks;
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer{hb_buffer_create()};
};

ShapingScratch::ShapingScratch() : objects(std::make_unique<Objects>()) {
  UErrorCode err = U_ZERO_ERROR;
  objects->breaks.reset(ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &err));
  // Without a break iterator both orders hand the line back as one unshaped piece.
  if (U_FAILURE(err)) objects->breaks.reset();
}
// Defaulted here, where Objects is complete, because the unique_ptr has to be able to delete it. A
// moved-from scratch holds no Objects, which shape_line checks.
ShapingScratch::ShapingScratch(ShapingScratch&&) noexcept = default;
ShapingScratch& ShapingScratch::operator=(ShapingScratch&&) noexcept = default;
ShapingScratch::~ShapingScratch() = default;

namespace {

// One line on its way through bidi, font runs and HarfBuzz, in UTF-16 (ICU's and HarfBuzz's index).
class LineShaper {
 public:
  LineShaper(std::u32string_view line, ShapingFonts& fonts, ShapingScratch::Objects& scratch)
      : text_(to_utf16(line)), fonts_(fonts), scratch_(scratch) {
    // The break iterator keeps a pointer to text_ instead of a copy, so text_ must not change
    // while this object is in use. With no iterator, err stays at success and breaks_ becomes null
    // through get().
    UErrorCode err = U_ZERO_ERROR;
    if (scratch_.breaks)
      ubrk_setText(scratch_.breaks.get(), reinterpret_cast<const UChar*>(text_.data()), length(), &err);
    breaks_ = U_SUCCESS(err) ? scratch_.breaks.get() : nullptr;
    buffer_ = scratch_.buffer.get();
  }

  // Visual order: the bidi runs left to right, their font runs in the run's direction.
  ShapedLine reordered() {
    ShapedLine line;
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = scratch_.bidi.get();
    if (bidi == nullptr) err = U_MEMORY_ALLOCATION_ERROR;
    // UBIDI_DEFAULT_LTR takes the paragraph direction from the first strong character, and left to
    // right when there is none.
    if (U_SUCCESS(err))
      ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text_.data()), length(), UBIDI_DEFAULT_LTR, nullptr,
                    &err);
    const std::int32_t runs = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    if (U_FAILURE(err) || !breaks_) {
      // Fallback: the whole line in logical order, for the caller to draw character by character.
      line.pieces.push_back({to_utf32(text_), false, {}});
      return line;
    }
    // Odd embedding levels are right to left, even ones left to right.
    line.right_to_left = (ubidi_getParaLevel(bidi) & 1) != 0;
    for (std::int32_t r = 0; r < runs; ++r) {
      std::int32_t start = 0;
      std::int32_t count = 0;
      // `r` counts runs from the left, while start and count are logical positions in text_.
      const bool rtl = ubidi_getVisualRun(bidi, r, &start, &count) == UBIDI_RTL;
      std::vector<FontRun> font_runs = font_runs_of(start, start + count);
      // Font runs are found in logical order; in a right-to-left run the first of them stands
      // rightmost, so it has to be emitted last.
      if (rtl) std::reverse(font_runs.begin(), font_runs.end());
      for (const FontRun& fr : font_runs) shape_run(fr, rtl, line.pieces);
    }
    return line;
  }

  // Logical order, every grapheme cluster of several characters shaped by itself.
  ShapedLine in_logical_order() {
    ShapedLine line;
    if (!breaks_) {
      line.pieces.push_back({to_utf32(text_), false, {}});
      return line;
    }
    for (std::int32_t at = 0; at < length();) {
      const std::int32_t end = next_boundary(at);
      std::u32string chars = to_utf32(std::u16string_view(text_).substr(at, end - at));
      const bool emoji = emoji_cluster(chars);
      const int face = chars.size() > 1 ? fonts_.face_of_cluster(chars, emoji) : -1;
      hb_font_t* font = face >= 0 ? fonts_.hb_font_of(face) : nullptr;
      if (font == nullptr) {
        add_plain(std::move(chars), line.pieces);
      } else {
        // After shaping, the buffer holds glyphs, so it must be emptied before characters are
        // added again. This also resets direction and script, which are then guessed from the
        // cluster.
        hb_buffer_clear_contents(buffer_);
        add_to_buffer(at, end, true);
        hb_buffer_guess_segment_properties(buffer_);
        shape(font);
        LinePiece piece{std::move(chars), true, {face, {}}};
        const auto [infos, positions, n] = glyphs();
        for (unsigned k = 0; k < n; ++k) piece.cluster.glyphs.push_back(glyph_of(infos[k], positions[k]));
        line.pieces.push_back(std::move(piece));
      }
      at = end;
    }
    return line;
  }

 private:
  // Grapheme clusters next to each other that one face draws, in one script.
  struct FontRun {
    // UTF-16 indexes into text_, with `end` exclusive.
    std::int32_t start;
    std::int32_t end;
    // Negative when no font draws the clusters; shape_run then leaves them unshaped.
    int face;
    UScriptCode script;
  };

  [[nodiscard]] std::int32_t length() const { return static_cast<std::int32_t>(text_.size()); }

  // The result is greater than `at` for any `at` inside the line, which is what makes the loops
  // over clusters advance.
  std::int32_t next_boundary(std::int32_t at) {
    const std::int32_t next = ubrk_following(breaks_, at);
    return next == UBRK_DONE ? length() : next;
  }

  std::vector<FontRun> font_runs_of(std::int32_t start, std::int32_t end) {
    std::vector<FontRun> runs;
    for (std::int32_t at = start; at < end;) {
      // A bidi run can end inside a grapheme cluster, so the boundary is cut at the run's end.
      const std::int32_t next = std::min(end, next_boundary(at));
      const std::u32string chars = to_utf32(std::u16string_view(text_).substr(at, next - at));
      const int face = fonts_.face_of_cluster(chars, emoji_cluster(chars));
      UErrorCode err = U_ZERO_ERROR;
      // The cluster's first character decides its script. Inherited scripts, as combining marks
      // have, count as neutral.
      UScriptCode own = uscript_getScript(static_cast<UChar32>(chars.front()), &err);
      if (U_FAILURE(err) || own == USCRIPT_INHERITED) own = USCRIPT_COMMON;
      // Neutral characters (spaces, digits, punctuation) go with the script around them.
      if (runs.empty() || runs.back().face != face ||
          (own != USCRIPT_COMMON && runs.back().script != USCRIPT_COMMON && runs.back().script != own)) {
        runs.push_back({at, next, face, own});
      } else {
        runs.back().end = next;
        // A run that opens with neutral characters takes the first real script it meets: "("
        // followed by a Hebrew letter in the same face starts as common and becomes Hebrew. A
        // Greek letter after that would open a new run.
        if (runs.back().script == USCRIPT_COMMON) runs.back().script = own;
      }
      at = next;
    }
    return runs;
  }

  void add_to_buffer(std::int32_t start, std::int32_t end, bool alone) {
    // HarfBuzz is given the whole line plus the part's offset and length, so letters at the part's
    // edges see their neighbours as context. Cluster values consequently index text_, not the
    // part, and shape_run relies on that.
    hb_buffer_add_utf16(buffer_, reinterpret_cast<const std::uint16_t*>(text_.data()), length(),
                        static_cast<unsigned>(start), static_cast<int>(end - start));
    // Joiners and variation selectors leave no glyph behind, so glyphs and characters cannot be
    // matched one to one without skipping ignorables, as plain() does.
    unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
    if (alone || start == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (alone || end == length()) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer_, static_cast<hb_buffer_flags_t>(flags));
  }

  void shape(hb_font_t* font) {
    hb_shape(font, buffer_, kFeatures.data(), static_cast<unsigned>(kFeatures.size()));
  }

  // The pointers belong to the buffer and hold only until it is next changed; callers copy what
  // they need through glyph_of first.
  struct Glyphs {
    const hb_glyph_info_t* infos;
    const hb_glyph_position_t* positions;
    unsigned count;
  };
  Glyphs glyphs() {
    unsigned n = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &n);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
    return {infos, positions, n};
  }

  static ClusterGlyph glyph_of(const hb_glyph_info_t& info, const hb_glyph_position_t& pos) {
    // After shaping, HarfBuzz's `codepoint` field holds a glyph index of the font, not a
    // character.
    return {info.codepoint, pos.x_offset, pos.y_offset, pos.x_advance};
  }

  // Characters drawn one by one join the piece before when that one is too.
  static void add_plain(std::u32string chars, std::vector<LinePiece>& out) {
    if (!out.empty() && !out.back().shaped) {
      out.back().chars += chars;
    } else {
      out.push_back({std::move(chars), false, {}});
    }
  }

  void shape_run(const FontRun& run, bool rtl, std::vector<LinePiece>& out) {
    hb_font_t* font = run.face >= 0 ? fonts_.hb_font_of(run.face) : nullptr;
    if (font == nullptr) {  // no font has it: its characters, each drawn as a placeholder
      std::vector<std::u32string> clusters;
      for (std::int32_t at = run.start; at < run.end;) {
        const std::int32_t next = std::min(run.end, next_boundary(at));
        clusters.push_back(to_utf32(std::u16string_view(text_).substr(at, next - at)));
        at = next;
      }
      // Whole clusters are reversed, not characters, so a base letter still comes before its
      // marks.
      if (rtl) std::reverse(clusters.begin(), clusters.end());
      for (std::u32string& c : clusters) add_plain(std::move(c), out);
      return;
    }
    hb_buffer_clear_contents(buffer_);
    add_to_buffer(run.start, run.end, false);
    // Direction and script are set before the guess, which fills in only what is unset. A wholly
    // neutral run leaves its script to the guess.
    hb_buffer_set_direction(buffer_, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != USCRIPT_COMMON)
      hb_buffer_set_script(buffer_, hb_script_from_string(uscript_getShortName(run.script), -1));
    hb_buffer_guess_segment_properties(buffer_);
    shape(font);
    const auto [infos, positions, n] = glyphs();
    // Each cluster's characters run from its first to the next cluster's first, in logical order.
    std::vector<std::uint32_t> starts;
    for (unsigned k = 0; k < n; ++k) starts.push_back(infos[k].cluster);
    // Right-to-left glyphs arrive with falling cluster values, so the starts are sorted to find
    // where each cluster ends in logical order.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // Each round takes the neighbouring glyphs that share a cluster value. If shaping leaves no
    // glyphs, the loop does not run and the run adds no pieces.
    for (unsigned k = 0; k < n;) {
      unsigned last = k + 1;
      while (last < n && infos[last].cluster == infos[k].cluster) ++last;
      const std::uint32_t first = infos[k].cluster;
      // With a run from 0 to 4 and glyph clusters 3, 1, 1, 0, the starts are 0, 1, 3: cluster 3
      // covers [3, 4), cluster 1 covers [1, 3) and cluster 0 covers [0, 1).
      const auto after = std::upper_bound(starts.begin(), starts.end(), first);
      // Characters before the run's first cluster (removed ignorables) belong to it.
      const std::uint32_t from = first == starts.front() ? static_cast<std::uint32_t>(run.start) : first;
      const std::uint32_t to = after == starts.end() ? static_cast<std::uint32_t>(run.end) : *after;
      LinePiece piece{to_utf32(std::u16string_view(text_).substr(from, to - from)), true, {run.face, {}}};
      for (unsigned g = k; g < last; ++g) piece.cluster.glyphs.push_back(glyph_of(infos[g], positions[g]));
      if (plain(piece, font, rtl)) {
        add_plain(std::move(piece.chars), out);
      } else {
        out.push_back(std::move(piece));
      }
      k = last;
    }
  }

  // Whether the cluster's glyphs are its characters' own, as drawn one by one.
  bool plain(const LinePiece& piece, hb_font_t* font, bool rtl) {
    const std::u32string& chars = piece.chars;
    const std::vector<ClusterGlyph>& glyphs = piece.cluster.glyphs;
    // `g` walks the glyphs while `i` walks the characters; the two must run out together, so a
    // surplus glyph also makes the cluster count as shaped.
    std::size_t g = 0;
    std::size_t visible = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (ignorable(chars[i])) continue;
      ++visible;
      if (g >= glyphs.size()) return false;
      const ClusterGlyph& glyph = glyphs[g++];
      const char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
      hb_codepoint_t nominal = 0;
      // An offset, a different face or a glyph other than the font's nominal one each rule the
      // cluster out. "e" with U+0301 composed into one glyph fails here, as that glyph is not the
      // nominal one of "e". The advance is not compared.
      if (glyph.x_offset != 0 || glyph.y_offset != 0 ||
          fonts_.face_of_char(chars[i], emoji_presentation(chars[i], next)) != piece.cluster.face ||
          !hb_font_get_nominal_glyph(font, chars[i], &nominal) || nominal != glyph.index)
        return false;
    }
    // Right to left, the glyphs of several characters come in the other order.
    return g == glyphs.size() && !(rtl && visible > 1);
  }

  // Declared first so that it is filled before the constructor body hands its address to the break
  // iterator.
  std::u16string text_;
  ShapingFonts& fonts_;
  ShapingScratch::Objects& scratch_;
  hb_buffer_t* buffer_ = nullptr;
  // Null when segmentation is unavailable; both orders test it before calling next_boundary.
  UBreakIterator* breaks_ = nullptr;
};

}  // namespace

// The span points at a constant with static lifetime, so it may be kept.
std::span<const hb_feature_t> shaping_features() { return kFeatures; }

// The first deciding character wins, so "1" U+FE0F U+20E3 is emoji at the selector, and U+FE0E
// settles for text.
bool emoji_cluster(std::u32string_view cluster) {
  if (cluster.empty()) return false;
  bool joined = false;
  for (const char32_t cp : cluster) {
    if (cp == kEmojiSelector || cp == kCombiningKeycap || regional_indicator(cp) || skin_tone(cp) || tag(cp))
      return true;
    if (cp == kTextSelector) return false;
    joined = joined || cp == kZeroWidthJoiner;
  }
  // A joiner counts only after a pictographic base: U+2764 U+200D U+1F525 is emoji without any
  // selector, while a joiner between letters is not.
  const char32_t base = cluster.front();
  return has(base, UCHAR_EMOJI_PRESENTATION) || (joined && has(base, UCHAR_EXTENDED_PICTOGRAPHIC));
}

bool needs_shaping(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t cp = decode_lossy(line, i);
    if (cp < 0x300) continue;  // Latin letters and their precomposed forms
    const auto c = static_cast<UChar32>(cp);
    // Explicit embeddings, overrides and isolates count even without right-to-left letters, since
    // they can change the visual order.
    switch (u_charDirection(c)) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        return true;
      default:
        break;
    }
    // These classes combine with a neighbour. Precomposed Hangul syllables have classes of their
    // own that are not listed, so ordinary Korean text skips shaping, as does a lone emoji such as
    // U+1F50D.
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
      case U_GCB_EXTEND:
      case U_GCB_SPACING_MARK:
      case U_GCB_PREPEND:
      case U_GCB_L:
      case U_GCB_V:
      case U_GCB_T:
      case U_GCB_ZWJ:
      case U_GCB_REGIONAL_INDICATOR:
        return true;
      default:
        break;
    }
  }
  return false;
}

ShapedLine shape_line(std::u32string_view line, ShapingFonts& fonts, bool reorder, ShapingScratch& scratch) {
  // An empty line, or a scratch that was moved from, yields a result without pieces.
  if (line.empty() || !scratch.objects) return {};
  LineShaper shaper(line, fonts, *scratch.objects);
  return reorder ? shaper.reordered() : shaper.in_logical_order();
}

}  // namespace qf
