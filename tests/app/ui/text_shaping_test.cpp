// Text through the text layer once the window's fonts are open: the glyphs it
// hands ImGui (characters and shaped clusters' stand-ins, left to right) are
// HarfBuzz's own answer for the same font, as hb-shape gives it; text fields
// edit by grapheme cluster; text is cut at grapheme cluster boundaries.

#include "app/ui/text_shaping.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <unordered_map>

#include "app/ui/fonts.hpp"
#include "app/support/harness.hpp"
#include "app/ui/text_layer.hpp"
#include "app/ui/widgets.hpp"
#include "process.hpp"

namespace qf {
namespace {

using testing::Harness;

struct Glyph {
  std::uint32_t index = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Glyph&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Glyph& g) {
  return os << g.index << '@' << g.dx << ',' << g.dy;
}

// hb-shape's glyphs of `text` in `font_file`, with the window's shaping options.
std::vector<Glyph> hb_shape(const std::string& font_file, const std::string& text) {
  std::string features = "--features=";
  for (const hb_feature_t& f : shaping_features()) {
    char name[128];
    hb_feature_to_string(const_cast<hb_feature_t*>(&f), name, sizeof name);
    features += std::string(features.back() == '=' ? "" : ",") + name;
  }
  auto child = spawn_piped("hb-shape", {"--font-file=" + font_file, features, "--bot", "--eot",
                                        "--remove-default-ignorables", "--no-glyph-names", "--", text});
  EXPECT_TRUE(child.has_value()) << "hb-shape (libharfbuzz-bin) is needed";
  if (!child) return {};
  LineReader out(std::move(child->stdout_pipe));
  const std::string line = out.next_line().value_or("");
  EXPECT_TRUE(wait_child_success(child->pid, {0}));
  // "[gid=cluster@dx,dy+advance|...]", "@dx,dy" only where an offset is not zero.
  std::vector<Glyph> glyphs;
  const std::string_view body = std::string_view(line).substr(1, line.size() >= 2 ? line.size() - 2 : 0);
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = std::min(body.find('|', at), body.size());
    const std::string item(body.substr(at, end - at));
    Glyph g;
    g.index = static_cast<std::uint32_t>(std::strtoul(item.c_str(), nullptr, 10));
    if (const std::size_t o = item.find('@'); o != std::string::npos) {
      char* next = nullptr;
      g.dx = static_cast<std::int32_t>(std::strtol(item.c_str() + o + 1, &next, 10));
      g.dy = static_cast<std::int32_t>(std::strtol(next + 1, nullptr, 10));
    }
    glyphs.push_back(g);
    at = end + 1;
  }
  return glyphs;
}

// The glyphs ImGui draws for `text`, left to right, and the one font they all come from.
struct Drawn {
  std::vector<Glyph> glyphs;
  std::string font_file;
  bool one_font = true;
  int clusters = 0;  // stand-ins of shaped clusters among them
};

Drawn drawn(UiFontSet& fonts, std::string_view text) {
  const std::string shown = to_display_text(text);
  std::unordered_map<char16_t, const ShownGlyph*> by_shown;
  for (const ShownGlyph& g : shown_glyphs()) by_shown.emplace(g.shown, &g);
  std::unordered_map<std::string, hb_font_t*> hb_fonts;
  Drawn out;
  for (std::size_t i = 0; i < shown.size();) {
    const char32_t c = decode_lossy(shown, i);
    const ShownGlyph& g = *by_shown.at(static_cast<char16_t>(c));
    const GlyphOrigin origin = fonts.origin(g, false);
    if (origin.source == GlyphSource::Invisible) continue;
    if (out.font_file.empty()) out.font_file = origin.file;
    out.one_font = out.one_font && origin.file == out.font_file;
    if (g.cluster >= 0) {
      ++out.clusters;
      for (const ClusterGlyph& cg : shaped_cluster(g.cluster).shaped.glyphs)
        out.glyphs.push_back({cg.index, cg.x_offset, cg.y_offset});
      continue;
    }
    hb_font_t*& font = hb_fonts[origin.file];
    if (font == nullptr) {
      hb_blob_t* blob = hb_blob_create_from_file(origin.file.c_str());
      hb_face_t* face = hb_face_create(blob, 0);
      font = hb_font_create(face);
      hb_face_destroy(face);
      hb_blob_destroy(blob);
    }
    hb_codepoint_t index = 0;
    EXPECT_TRUE(hb_font_get_nominal_glyph(font, g.code_point, &index));
    out.glyphs.push_back({index, 0, 0});
  }
  for (auto& [file, font] : hb_fonts) hb_font_destroy(font);
  return out;
}

TEST(TextShaping, GlyphsAreHarfBuzzsOwnAnswer) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  const struct {
    const char* name;
    std::string text;
    bool shaped;  // whether the text needs stand-ins of shaped clusters
  } cases[] = {
      {"flag", "🇯🇵", true},
      {"family", "👨\u200D👩\u200D👧", true},
      {"skin tone", "👍🏽", true},
      {"keycap", "1\uFE0F\u20E3", true},
      {"Arabic joins", "سلام", true},
      {"Arabic words", "مطبخ سارة", true},
      {"Hebrew reads right to left", "אבג", false},
      {"Devanagari", "नमस्ते", true},
      {"conjunct", "क्षमा", true},
      {"Bengali vowel sign and conjunct", "বিজ্ঞান", true},
      {"Thai marks above and below", "ภาษาไทยน้ำ", true},
      {"decomposed capitals", "E\u0301TE\u0301 A\u0300 MONTRE\u0301AL", true},
      {"stacked marks", "Tie\u0302\u0301ng Vie\u0323\u0302t", true},
      {"Latin keeps its letters", "fish office", false},
  };
  for (const auto& c : cases) {
    const Drawn d = drawn(*h.fonts(), c.text);
    ASSERT_FALSE(d.font_file.empty()) << c.name;
    EXPECT_TRUE(d.one_font) << c.name;
    EXPECT_EQ(d.glyphs, hb_shape(d.font_file, c.text)) << c.name << " in " << d.font_file;
    EXPECT_EQ(d.clusters > 0, c.shaped) << c.name;
    EXPECT_EQ(from_display_text(to_editable_text(c.text)), c.text) << c.name;
  }
}

// The characters of a display text that draw something.
std::u32string visible(std::string_view shown) {
  std::u32string out;
  for (std::size_t i = 0; i < shown.size();) {
    const char32_t c = decode_lossy(shown, i);
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) out.push_back(c);
  }
  return out;
}

TEST(TextShaping, RightToLeftReadsFromTheRightWithNumbersInTheirOrder) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  EXPECT_EQ(to_display_text("אבג"), std::string(kRightToLeftMark) + "גבא");
  // Letters forced left to right in the opposite order are drawn alike.
  EXPECT_EQ(visible(to_display_text("\u202Dגבא\u202C")), U"גבא");
  // A left-to-right paragraph keeps its start on the left; the Hebrew word and its number read
  // from the right, the number's digits in their order.
  EXPECT_EQ(to_display_text("Episode 3 | אבג 12"), "Episode 3 | 12 גבא");
  EXPECT_EQ(to_display_text("אבג 12 abc"), std::string(kRightToLeftMark) + "abc 12 גבא");
}

TEST(TextShaping, TextFieldsMoveAndDeleteByGraphemeCluster) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  const std::string family = "👨\u200D👩\u200D👧";
  const std::string flag = "🇯🇵";
  const std::string shown = to_editable_text("a" + family + flag + "e\u0301");
  std::size_t count = 0;
  for (std::size_t i = 0; i < shown.size(); ++count) (void)decode_lossy(shown, i);
  EXPECT_EQ(count, 4u) << "one character for each grapheme cluster";
  // Text being edited keeps its logical order.
  EXPECT_EQ(from_display_text(to_editable_text("אבג abc")), "אבג abc");

  std::string text = "Tokyo " + flag + family;
  const auto draw = testing::field_window("filter", text);
  h.frame(draw);
  ASSERT_TRUE(h.click("filter", draw));
  h.press_key(ImGuiKey_End);
  h.frame(draw);
  h.press_key(ImGuiKey_Backspace);
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(text, "Tokyo " + flag) << "the whole family goes";
  h.press_key(ImGuiKey_LeftArrow);
  h.frame(draw);
  h.type_text("x");
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(text, "Tokyo x" + flag) << "the cursor steps over the flag whole";
}

// Characters the active text field holds (ImGui counts its cursor in them).
int field_characters() {
  const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
  return state != nullptr ? state->CurLenW : -1;
}

TEST(TextShaping, CharactersTypedOneByOneJoinTheClusterBeforeThem) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // one frame each
  };
  const Case cases[] = {
      {"flag", {"🇯", "🇵"}},
      {"combining mark", {"e", "\u0301"}},
      {"skin tone", {"👍", "🏽"}},
      {"family", {"👨", "\u200D", "👩", "\u200D", "👧"}},
      {"keycap", {"1", "\uFE0F", "\u20E3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    const auto draw = testing::field_window("filter", text);
    h.frame(draw);
    ASSERT_TRUE(h.click("filter", draw));
    std::string all;
    for (const std::string& t : c.typed) {
      h.type_text(t);
      h.frame(draw);
      all += t;
    }
    EXPECT_EQ(text, all) << "the real text is what was typed";
    EXPECT_EQ(field_characters(), 1) << "one cluster, one character";
    h.press_key(ImGuiKey_Backspace);
    h.frame(draw);
    h.frame(draw);
    EXPECT_EQ(text, "") << "one Backspace takes the whole cluster";
    h.press_key(ImGuiKey_Escape);
    h.frame(draw);
  }
}

TEST(TextShaping, AMarkTypedInsideAFieldKeepsTheCursorAfterItsCluster) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  std::string text = "ab";
  const auto draw = testing::field_window("filter", text);
  h.frame(draw);
  ASSERT_TRUE(h.click("filter", draw));
  h.press_key(ImGuiKey_Home);
  h.frame(draw);
  h.press_key(ImGuiKey_RightArrow);
  h.frame(draw);
  // "a" and U+0301 take as many bytes as their stand-in: the cursor must still move.
  h.type_text("\u0301");
  h.frame(draw);
  // Undo must not replay the mark's insertion on the merged characters (it would take the "b").
  ImGui::GetIO().KeyCtrl = true;
  h.press_key(ImGuiKey_Z);
  h.frame(draw);
  h.frame(draw);
  ImGui::GetIO().KeyCtrl = false;
  EXPECT_EQ(text, "a\u0301b");
  h.type_text("x");
  h.frame(draw);
  EXPECT_EQ(text, "a\u0301xb");
  h.press_key(ImGuiKey_LeftArrow);
  h.frame(draw);
  h.press_key(ImGuiKey_Backspace);
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(text, "xb") << "the cursor steps over the merged cluster and Backspace takes it whole";
}

TEST(TextShaping, RegroupingEditableTextPutsTheCursorAfterTheMergedCluster) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  const std::string ri_j = to_editable_text("🇯");
  const std::string ri_p = to_editable_text("🇵");
  const std::string flag = to_editable_text("🇯🇵");
  EXPECT_FALSE(regroup_editable("plain text", 3).has_value());
  EXPECT_FALSE(regroup_editable(flag + "x", flag.size()).has_value()) << "already grouped";
  const auto merged = regroup_editable("a" + ri_j + ri_p + "b", 1 + ri_j.size());
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->text, "a" + flag + "b");
  EXPECT_EQ(merged->cursor, 1 + flag.size()) << "a cursor inside the new cluster goes after it";
  EXPECT_EQ(from_display_text(merged->text), "a🇯🇵b");
}

// Where the window's draw lists put the glyph of display character `c` first, or nothing.
std::optional<ImVec2> drawn_at(char16_t c) {
  const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyphNoFallback(static_cast<ImWchar>(c));
  if (glyph == nullptr) return std::nullopt;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
      if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return v.pos;
    }
  }
  return std::nullopt;
}

TEST(TextShaping, RightToLeftParagraphsWrapInTheirOwnOrderAtTheRightEdge) {
  Harness h;
  ASSERT_TRUE(h.fonts().has_value());
  // Words whose first and last letters appear nowhere else in the paragraph.
  const std::string paragraph = "אבג דהו זחט יכל מנס עפצ קרש גבא הוד טחז לכי סנמ צפע שרת";
  std::optional<ImVec2> first;
  std::optional<ImVec2> last;
  float right = 0.0f;
  const auto draw = [&](UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(160, 400));
    ImGui::Begin("w");
    ui::wrapped_label(ui, paragraph);
    right = ImGui::GetWindowContentRegionMax().x;
    ImGui::End();
    ImGui::PushFont(ui.fonts.body);
    first = drawn_at(u'א');
    last = drawn_at(u'ת');
    ImGui::PopFont();
  };
  h.frame(draw);  // the window takes its size
  h.frame(draw);
  ASSERT_TRUE(first && last);
  EXPECT_LT(first->y + 10.0f, last->y) << "the first word on the first line, the last on a later one";
  EXPECT_GT(first->x, right - 20.0f) << "the first letter at the right edge";
}

TEST(TextShaping, CutsFallOnGraphemeClusterBoundaries) {
  const std::string flags = "🇯🇵🇫🇷";
  const std::string accent = "e\u0301x";
  const struct {
    std::string text;
    std::size_t at, floor, ceil;
  } cases[] = {
      {flags, 4, 0, 8},  {flags, 8, 8, 8},  {flags, 12, 8, 16},
      {accent, 1, 0, 3}, {accent, 3, 3, 3}, {accent, 9, 4, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grapheme_floor(c.text, c.at), std::min(c.floor, c.text.size())) << c.text << " at " << c.at;
    EXPECT_EQ(grapheme_ceil(c.text, c.at), std::min(c.ceil, c.text.size())) << c.text << " at " << c.at;
  }
}

TEST(TextShaping, AFullPrivateUseAreaDrawsTheRestCharacterByCharacterWithOneWarning) {
  // In a child process: the text layer is the process's.
  // Everything is let go before the child exits, so leak checkers find nothing.
  const auto fill = []() -> int {
    Harness h;
    if (!h.fonts()) return 2;
    // Letters with two marks each shape to clusters of their own, far more than there are stand-ins.
    std::string text;
    for (char32_t base : std::u32string(U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
      for (char32_t mark = 0x300; mark < 0x36F; ++mark) {
        for (char32_t second : {0x323, 0x330, 0x331}) {
          append_code_point(text, base);
          append_code_point(text, mark);
          append_code_point(text, second);
          text.push_back(' ');
        }
      }
    }
    const std::string shown = to_display_text(text);
    const StandInStats st = stand_in_stats();
    const bool full = st.free == 0 && st.refused > 0;
    // The clusters refused a stand-in keep their characters; nothing is lost either way.
    const bool kept = shown.find("z\u036E\u0331") != std::string::npos && from_display_text(shown) == text;
    return full && kept ? 0 : 1;
  };
  EXPECT_EXIT(std::exit(fill()), ::testing::ExitedWithCode(0), "no private-use characters left");
}

TEST(TextShaping, MixedTextOfEveryKindComesBackWhole) {
  // In a child process, as the random clusters take many stand-ins.
  const auto mix = []() -> int {
    Harness h;
    if (!h.fonts()) return 2;
    // Marks, joiners, selectors, controls, tones, tags and letters of both directions.
    const std::u32string pool =
        U"aé\u0301\u0323\u200D\u200C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2069\uFE0F\uFE0E"
        U"\u20E3"
        U"سلام٣אבג१क्ष\u093F\u094D东ラ한 "
        U"1|()\U0001F1EF\U0001F1F5\U0001F468\U0001F3FD\U0001F3F4\U000E0067\U000E007F"
        U"\u0E01\u0E34\U0010FFFD\uE123\t";
    std::mt19937 rng(7);
    for (int n = 0; n < 300; ++n) {
      std::string text;
      for (int k = 0; k < 12; ++k) append_code_point(text, pool[rng() % pool.size()]);
      if (from_display_text(to_editable_text(text)) != text) return 1;
      (void)to_display_text(text);
      (void)to_display_text(text);  // from what was kept
    }
    return 0;
  };
  EXPECT_EXIT(std::exit(mix()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qf
