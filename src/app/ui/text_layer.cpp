#include "app/ui/text_layer.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <unordered_map>

namespace qf {
namespace {

constexpr std::string_view kInterfaceSymbols =
    "✓○⟳⬇⚙▶⏩☑☐✖⊞└▸·…⏸⏹⬆◀▾▴●◦•★☆✔✗✘⚠ℹ↻↺→←↑↓⇩⋯▼▲□■🔍"
    "💬"
    "📁";

constexpr char32_t kFirstStandIn = 0xE001;  // U+E000 is the placeholder
constexpr char32_t kLastStandIn = 0xF8FF;
constexpr char32_t kCodePoints = 0x110000;
// An owner of a stand-in with this bit is a shaped cluster's index, else a glyph key.
constexpr std::uint32_t kClusterOwner = 0x80000000u;
// Shaped texts kept at most; past it the kept ones are let go and shaped again when shown.
constexpr std::size_t kKeptTexts = std::size_t{1} << 18;

struct BreakDeleter {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::u32string decode_all(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(decode_lossy(text, i));
  return out;
}

std::string encode_all(std::u32string_view text) {
  std::string out;
  for (const char32_t cp : text) append_code_point(out, cp);
  return out;
}

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A glyph's identity: the character, and whether it is shown in the
// presentation other than its default one.
constexpr std::uint32_t glyph_key(char32_t cp, bool other_presentation) {
  return (static_cast<std::uint32_t>(cp) << 1) | (other_presentation ? 1u : 0u);
}

bool emoji_by_default(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_PRESENTATION);
}

// ImGui lays these out itself; they never reach a glyph.
bool laid_out_by_imgui(char32_t cp) { return cp == U'\t' || cp == U'\n' || cp == U'\r'; }

class TextLayer {
 public:
  TextLayer() : seen_((2 * kCodePoints + 63) / 64, 0) {
    // The placeholder is every font's fallback glyph, so it is always in the atlas.
    set(glyph_key(kPlaceholderStandIn, false));
    glyphs_.push_back(ShownGlyph{kPlaceholderStandIn, false, kPlaceholderStandIn});
    for (char32_t c = 0x20; c < 0x7F; ++c) record(c, false);
    register_text(kInterfaceSymbols);
  }

  [[nodiscard]] const ShapingFonts* shaper() const { return shaper_; }
  void set_shaper(ShapingFonts* fonts) {
    shaper_ = fonts;
    kept_.clear();
  }

  // Appends the display form of `text` to `out`, recording its glyphs.
  void convert(std::string_view text, std::string& out) {
    if (shaper_ == nullptr || ascii(text)) {
      convert_chars(text, &out);
      return;
    }
    if (const auto it = kept_.find(text); it != kept_.end()) {
      out.append(it->second.empty() ? text : std::string_view(it->second));
      return;
    }
    std::string shown;
    const bool shaped = lay_out(text, true, shown);
    out.append(shown);
    if (!shaped) return;  // drawn character by character: nothing worth keeping
    if (kept_.size() >= kKeptTexts) kept_.clear();
    kept_.emplace(std::string(text), shown == text ? std::string() : std::move(shown));
  }

  void convert_editable(std::string_view text, std::string& out) {
    if (shaper_ == nullptr || ascii(text)) {
      convert_chars(text, &out);
    } else {
      (void)lay_out(text, false, out);
    }
  }

  // The characters of `text` each drawn by itself, recorded.
  void convert_chars(std::string_view text, std::string* out) {
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t start = i;
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead < 0x80) {  // printable ASCII is recorded from the start
        ++i;
        if (out != nullptr) out->push_back(static_cast<char>(lead));
        continue;
      }
      const char32_t cp = decode_lossy(text, i);
      const char32_t next = peek_code_point(text, i);
      const bool other = emoji_presentation(cp, next) != emoji_by_default(cp);
      const char16_t shown = record(cp, other);
      if (out == nullptr) continue;
      if (shown == cp && (cp != U'\uFFFD' || i - start == 3)) {  // invalid bytes become U+FFFD
        out->append(text.substr(start, i - start));
      } else {
        append_code_point(*out, shown);
      }
    }
  }

  // The display form of one character, recorded.
  char16_t record(char32_t cp, bool other) {
    const std::uint32_t key = glyph_key(cp, other);
    if (!test(key)) {
      set(key);
      if (!laid_out_by_imgui(cp)) {
        const char16_t shown = (cp < 0x10000 && !other) ? static_cast<char16_t>(cp) : allocate(key);
        glyphs_.push_back(ShownGlyph{cp, emoji_by_default(cp) != other, shown});
        if (shown != cp) return shown;
      }
      return static_cast<char16_t>(cp);
    }
    if (cp < 0x10000 && !other) return static_cast<char16_t>(cp);
    const auto it = stand_ins_.find(key);
    return it != stand_ins_.end() ? it->second : kPlaceholderStandIn;
  }

  // Appends what a stand-in stands for; false when `shown` is none.
  bool append_real(std::string& out, char32_t shown) const {
    if (shown < kFirstStandIn || shown > kLastStandIn) return false;
    const std::size_t slot = shown - kFirstStandIn;
    if (slot >= owners_.size() || owners_[slot] == 0) return false;
    const std::uint32_t owner = owners_[slot];
    if ((owner & kClusterOwner) != 0) {
      out += clusters_[owner & ~kClusterOwner].text;
    } else {
      append_code_point(out, static_cast<char32_t>(owner >> 1));
    }
    return true;
  }

  [[nodiscard]] const StandInCluster& cluster(int index) const {
    return clusters_[static_cast<std::size_t>(index)];
  }

  [[nodiscard]] StandInStats stats() const {
    StandInStats st;
    st.clusters = clusters_.size();
    st.characters = stand_ins_.size();
    st.free = next_ <= kLastStandIn ? kLastStandIn + 1 - next_ : 0;
    st.refused = refused_;
    return st;
  }

  // The grapheme boundary at or before `at` (`after`: at or after it).
  std::size_t grapheme_boundary(std::string_view text, std::size_t at, bool after) {
    if (at >= text.size()) return text.size();
    UErrorCode err = U_ZERO_ERROR;
    if (!breaks_) breaks_.reset(ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &err));
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &err);
    if (U_FAILURE(err) || !breaks_) return at;
    ubrk_setUText(breaks_.get(), &ut, &err);
    std::int32_t b = static_cast<std::int32_t>(at);
    if (U_SUCCESS(err) && ubrk_isBoundary(breaks_.get(), b) == 0)
      b = after ? ubrk_following(breaks_.get(), b) : ubrk_preceding(breaks_.get(), b);
    utext_close(&ut);
    if (b == UBRK_DONE) return after ? text.size() : 0;
    return static_cast<std::size_t>(b);
  }

  [[nodiscard]] const std::vector<ShownGlyph>& glyphs() const { return glyphs_; }

  // Stand-ins of typed characters, in typing order, with the frame before which they came.
  void push_typed(char16_t shown) { typed_.emplace_back(frame_count(), shown); }
  char16_t take_typed(char16_t c) {
    // Typing before frame n is read in frame n: what no field took by then is gone.
    while (!typed_.empty() && typed_.front().first + 1 < frame_count()) typed_.pop_front();
    if (c != kTypedCarrier || typed_.empty()) return c;
    const char16_t shown = typed_.front().second;
    typed_.pop_front();
    return shown;
  }

 private:
  static int frame_count() { return ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0; }

  static char32_t peek_code_point(std::string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    return decode_lossy(text, i);
  }

  [[nodiscard]] bool test(std::uint32_t key) const { return (seen_[key >> 6] >> (key & 63)) & 1u; }
  void set(std::uint32_t key) { seen_[key >> 6] |= std::uint64_t{1} << (key & 63); }

  char16_t allocate(std::uint32_t key) {
    const char16_t shown = take_slot(key);
    if (shown == 0) return kPlaceholderStandIn;
    stand_ins_.emplace(key, shown);
    return shown;
  }

  // The next free stand-in for `owner`, or 0 when none is left.
  char16_t take_slot(std::uint32_t owner) {
    // A private-use character the texts use themselves keeps its own meaning.
    while (next_ <= kLastStandIn && test(glyph_key(next_, false))) ++next_;
    if (next_ > kLastStandIn) {
      if (!warned_full_) {
        std::fprintf(stderr,
                     "Warning: no private-use characters left for glyphs; the rest are drawn "
                     "character by character\n");
        warned_full_ = true;
      }
      return 0;
    }
    const auto shown = static_cast<char16_t>(next_++);
    owners_.resize(static_cast<std::size_t>(shown - kFirstStandIn) + 1, 0);
    owners_[shown - kFirstStandIn] = owner;
    return shown;
  }

  // Appends the display form of `text`, laid out line by line; true when shaping took part.
  bool lay_out(std::string_view text, bool reorder, std::string& out) {
    bool shaped = false;
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = text.substr(start, end - start);
      if (!needs_shaping(line)) {
        convert_chars(line, &out);
      } else {
        shaped = true;
        ShapedLine laid = shape_line(decode_all(line), *shaper_, reorder, scratch_);
        if (reorder && laid.right_to_left) convert_chars(kRightToLeftMark, &out);
        for (LinePiece& piece : laid.pieces) {
          const char16_t stand_in = piece.shaped ? cluster_stand_in(piece) : 0;
          if (stand_in != 0) {
            append_code_point(out, stand_in);
          } else {
            convert_chars(encode_all(piece.chars), &out);
          }
        }
      }
      if (end == text.size()) break;
      out.push_back('\n');
      start = end + 1;
    }
    return shaped;
  }

  // The stand-in of a shaped cluster, recorded; 0 when the private-use area is full.
  char16_t cluster_stand_in(const LinePiece& piece) {
    std::string key = encode_all(piece.chars);
    key.push_back('\0');
    key += shaper_->face_key(piece.cluster.face);
    key.push_back('\0');
    for (const ClusterGlyph& g : piece.cluster.glyphs)
      key.append(reinterpret_cast<const char*>(&g), sizeof g);
    if (const auto it = cluster_stand_ins_.find(key); it != cluster_stand_ins_.end()) return it->second;
    const char16_t shown = take_slot(kClusterOwner | static_cast<std::uint32_t>(clusters_.size()));
    if (shown == 0) {
      ++refused_;
      return 0;
    }
    const int index = static_cast<int>(clusters_.size());
    clusters_.push_back({encode_all(piece.chars), shaper_->face_key(piece.cluster.face), piece.cluster});
    cluster_stand_ins_.emplace(std::move(key), shown);
    glyphs_.push_back(ShownGlyph{piece.chars.front(), emoji_cluster(piece.chars), shown, index});
    return shown;
  }

  std::vector<std::uint64_t> seen_;  // a bit per glyph key
  std::vector<ShownGlyph> glyphs_;
  std::unordered_map<std::uint32_t, char16_t> stand_ins_;  // glyph key to stand-in
  std::vector<std::uint32_t> owners_;                      // stand-in (from kFirstStandIn) to its owner
  char32_t next_ = kFirstStandIn;
  bool warned_full_ = false;
  std::size_t refused_ = 0;
  ShapingFonts* shaper_ = nullptr;
  std::vector<StandInCluster> clusters_;
  std::unordered_map<std::string, char16_t> cluster_stand_ins_;  // characters, face and glyphs to stand-in
  // Shaped texts to their display form (empty: the text itself).
  std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>> kept_;
  std::unique_ptr<UBreakIterator, BreakDeleter> breaks_;
  ShapingScratch scratch_;
  std::deque<std::pair<int, char16_t>> typed_;
};

TextLayer g_text_layer;

// The clipboard functions ImGui had before the text layer stepped in.
struct ClipboardRoute {
  const char* (*get)(void*) = nullptr;
  void (*set)(void*, const char*) = nullptr;
  void* user_data = nullptr;
  std::string shown;  // the last text handed to ImGui, alive until the next request
};
ClipboardRoute g_clipboard;

const char* clipboard_text(void*) {
  const char* text = g_clipboard.get != nullptr ? g_clipboard.get(g_clipboard.user_data) : nullptr;
  // Pasted text lands in a text field.
  g_clipboard.shown = to_editable_text(text != nullptr ? text : "");
  return g_clipboard.shown.c_str();
}

void set_clipboard_text(void*, const char* text) {
  const std::string real = from_display_text(text != nullptr ? text : "");
  if (g_clipboard.set != nullptr) g_clipboard.set(g_clipboard.user_data, real.c_str());
}

}  // namespace

std::string_view interface_symbols() { return kInterfaceSymbols; }

std::string to_display_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  g_text_layer.convert(utf8, out);
  return out;
}

void register_text(std::string_view utf8) { g_text_layer.convert_chars(utf8, nullptr); }

std::string to_editable_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  g_text_layer.convert_editable(utf8, out);
  return out;
}

void set_text_shaper(ShapingFonts* fonts) { g_text_layer.set_shaper(fonts); }

void forget_text_shaper(const ShapingFonts* fonts) {
  if (g_text_layer.shaper() == fonts) g_text_layer.set_shaper(nullptr);
}

const StandInCluster& shaped_cluster(int index) { return g_text_layer.cluster(index); }

StandInStats stand_in_stats() { return g_text_layer.stats(); }

std::size_t grapheme_floor(std::string_view utf8, std::size_t at) {
  return g_text_layer.grapheme_boundary(utf8, at, false);
}

std::size_t grapheme_ceil(std::string_view utf8, std::size_t at) {
  return g_text_layer.grapheme_boundary(utf8, at, true);
}

char32_t to_display_char(char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return U'\uFFFD';
  const char16_t shown = g_text_layer.record(code_point, false);
  if (shown == code_point) return code_point;
  g_text_layer.push_typed(shown);
  return kTypedCarrier;
}

int swap_typed_carrier(ImGuiInputTextCallbackData* data) {
  data->EventChar = static_cast<ImWchar>(g_text_layer.take_typed(static_cast<char16_t>(data->EventChar)));
  return 0;
}

std::optional<RegroupedField> regroup_editable(std::string_view shown, std::size_t cursor) {
  if (ascii(shown)) return std::nullopt;
  const std::string real = from_display_text(shown);
  RegroupedField out{to_editable_text(real), 0};
  if (out.text == shown) return std::nullopt;
  const std::size_t before = from_display_text(shown.substr(0, std::min(cursor, shown.size()))).size();
  const std::size_t target = grapheme_ceil(real, before);
  // Each character of the new form stands for a run of the real text.
  std::string piece;
  std::size_t covered = 0;
  while (out.cursor < out.text.size() && covered < target) {
    const std::size_t start = out.cursor;
    piece.clear();
    if (!g_text_layer.append_real(piece, decode_lossy(out.text, out.cursor)))
      piece.assign(out.text, start, out.cursor - start);
    covered += piece.size();
  }
  return out;
}

int edit_by_cluster(ImGuiInputTextCallbackData* data) {
  auto& typing = *static_cast<FieldTyping*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    (void)swap_typed_carrier(data);
    typing.typed = true;
    typing.beyond_ascii = typing.beyond_ascii || data->EventChar >= 0x80;
    return 0;
  }
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  // An ASCII character joins no cluster before it; typing stays cheap.
  if (typing.typed && !typing.beyond_ascii) return 0;
  const auto regrouped =
      regroup_editable(std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)),
                       static_cast<std::size_t>(data->CursorPos));
  if (!regrouped) return 0;
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, regrouped->text.data(), regrouped->text.data() + regrouped->text.size());
  const int cursor = static_cast<int>(regrouped->cursor);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
  if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID())) {
    // Its undo records point into the characters before the merge: replaying one would cut a cluster.
    state->Stb.undostate.undo_point = 0;
    state->Stb.undostate.undo_char_point = 0;
    state->Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    state->Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
  }
  return 0;
}

std::string from_display_text(std::string_view shown) {
  // Stand-ins are encoded with the lead bytes EE and EF only.
  if (shown.find_first_of("\xEE\xEF") == std::string_view::npos) return std::string(shown);
  std::string out;
  out.reserve(shown.size());
  std::size_t i = 0;
  while (i < shown.size()) {
    const std::size_t start = i;
    const char32_t cp = decode_lossy(shown, i);
    if (!g_text_layer.append_real(out, cp)) out.append(shown.substr(start, i - start));
  }
  return out;
}

void route_clipboard_through_layer(ImGuiIO& io) {
  if (io.GetClipboardTextFn == clipboard_text) return;
  g_clipboard.get = io.GetClipboardTextFn;
  g_clipboard.set = io.SetClipboardTextFn;
  g_clipboard.user_data = io.ClipboardUserData;
  io.GetClipboardTextFn = clipboard_text;
  io.SetClipboardTextFn = set_clipboard_text;
  io.ClipboardUserData = nullptr;
}

const std::vector<ShownGlyph>& shown_glyphs() { return g_text_layer.glyphs(); }

}  // namespace qf
