/*
 * Tests how a theme key becomes a Look and how that Look reaches ImGui's style. look_for_theme and
 * style_for_look are checked on values alone, without a harness. apply_theme is checked through a
 * Harness, as it changes both the UiContext's look and the style of the current ImGui context. The
 * largest test compares five colour sets role by role; the rest cover switching themes, a button's
 * text in each state, and scaling.
 */
#include "app/themes.hpp"

#include <gtest/gtest.h>

#include "app/support/harness.hpp"
#include "app/widgets.hpp"

namespace qf {
namespace {

using testing::Harness;

// Takes ints so that the tables can use plain numbers; each must be 0 to 255, as the casts would
// wrap others. The colour is opaque.
Rgba rgb(int r, int g, int b) {
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
}

// Reads the current ImGui context, so a Harness must be alive. Colours are compared as 8-bit
// values, which avoids comparing floats.
Rgba style_colour(ImGuiCol idx) { return from_imvec4(ImGui::GetStyle().Colors[idx]); }

TEST(LookForTheme, LightBaseOnlyForLightAndTrans) {
  // Keys are matched exactly: another case or a trailing space, as in "Light" and "light ", gives
  // the dark base just as an unknown or empty key does.
  const struct {
    const char* key;
    bool dark;
  } cases[] = {{"dark", true},       {"light", false},        {"trans", false},          {"dracula", true},
               {"emo-coffin", true}, {"emo-nocturnal", true}, {"emo-scene-queen", true}, {"", true},
               {"Light", true},      {"light ", true},        {"TRANS", true},           {"solarized", true}};
  // The quotes in the message make a trailing space or an empty key visible.
  for (const auto& c : cases) EXPECT_EQ(look_for_theme(c.key).dark, c.dark) << '"' << c.key << '"';
}

TEST(LookForTheme, UnknownKeysGiveExactlyTheDarkLook) {
  const ImGuiStyle dark = style_for_look(look_for_theme("dark"));
  // Near misses of real keys, among them a prefix shared by three themes and a trailing newline;
  // none may pick up part of a theme.
  for (const char* key : {"", "Dark", "dark ", "emo", "trans\n"}) {
    const ImGuiStyle other = style_for_look(look_for_theme(key));
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
      EXPECT_EQ(from_imvec4(other.Colors[i]), from_imvec4(dark.Colors[i])) << key << " colour " << i;
    }
    EXPECT_FALSE(look_for_theme(key).override_text);
  }
}

TEST(StandardLooks, TakeImGuisOwnStyles) {
  ImGuiStyle dark;
  // Fills the style it is given, so no ImGui context is needed here.
  ImGui::StyleColorsDark(&dark);
  const Look look = standard_dark_look();
  EXPECT_EQ(look.inactive.fill, from_imvec4(dark.Colors[ImGuiCol_FrameBg]));
  // Plain fills come from ImGui's frame colours and weak fills from its button colours; the large
  // test below relies on the same split.
  EXPECT_EQ(look.hovered.weak_fill, from_imvec4(dark.Colors[ImGuiCol_ButtonHovered]));
  EXPECT_EQ(look.panel_fill, from_imvec4(dark.Colors[ImGuiCol_WindowBg]));
  EXPECT_EQ(normal_text_colour(look), from_imvec4(dark.Colors[ImGuiCol_Text]));
  EXPECT_FALSE(look.override_text);
  ImGuiStyle light;
  ImGui::StyleColorsLight(&light);
  EXPECT_EQ(standard_light_look().panel_fill, from_imvec4(light.Colors[ImGuiCol_WindowBg]));
}

// Where each role of a colour set shows after apply_theme.
struct SetExpectation {
  // The rows below are initialised by position, and most fields share the type Rgba. Moving a
  // field without reordering every row still compiles but checks the wrong roles.
  const char* key;
  // The prefixes stand for the look's noninteractive, inactive, hovered and active states, and sel
  // for its selection.
  Rgba ni_outline, ni_text, in_text, in_fill, in_weak, ho_text, ho_fill, ho_weak, ac_text, ac_fill, ac_weak,
      open_fill, sel_stroke, sel_fill, hyperlink, faint, extreme, code, window_fill, window_stroke, panel;
  // Empty means the set gives no value: warning and error then stay as in the base look, and there
  // is no override text colour.
  std::optional<Rgba> warning, error, override_text;
  // These two belong to the noninteractive state but close each row, after the optional colours.
  Rgba ni_fill, ni_weak;
};

TEST(ApplyTheme, EveryRoleOfTheFiveSetsLandsInTheStyleAndTheLook) {
  const SetExpectation sets[] = {
      {"trans",
       rgb(247, 168, 184),
       rgb(68, 68, 68),
       rgb(51, 51, 51),
       rgb(247, 168, 184),
       rgb(252, 204, 216),
       rgb(17, 17, 17),
       rgb(85, 205, 252),
       rgb(136, 221, 253),
       rgb(255, 255, 255),
       rgb(34, 136, 204),
       rgb(68, 170, 238),
       rgb(247, 168, 184),
       rgb(34, 136, 204),
       rgb(85, 205, 252),
       rgb(0, 85, 170),
       rgb(245, 251, 254),
       rgb(255, 255, 255),
       rgb(240, 249, 254),
       rgb(254, 240, 244),
       rgb(247, 168, 184),
       rgb(232, 247, 253),
       std::nullopt,
       std::nullopt,
       rgb(204, 0, 102),
       rgb(252, 232, 242),
       rgb(253, 244, 248)},
      {"dracula",          rgb(68, 71, 90),    rgb(248, 248, 242), rgb(248, 248, 242), rgb(68, 71, 90),
       rgb(61, 64, 89),    rgb(248, 248, 242), rgb(98, 114, 164),  rgb(85, 102, 160),  rgb(40, 42, 54),
       rgb(189, 147, 249), rgb(170, 128, 240), rgb(98, 114, 164),  rgb(189, 147, 249), rgb(68, 71, 90),
       rgb(139, 233, 253), rgb(52, 55, 70),    rgb(30, 32, 41),    rgb(30, 32, 41),    rgb(40, 42, 54),
       rgb(98, 114, 164),  rgb(40, 42, 54),    std::nullopt,       std::nullopt,       rgb(248, 248, 242),
       rgb(52, 55, 70),    rgb(47, 50, 66)},
      {"emo-coffin",     rgb(58, 0, 48),     rgb(176, 176, 176), rgb(192, 192, 192), rgb(35, 0, 32),
       rgb(28, 0, 24),   rgb(221, 136, 136), rgb(90, 0, 16),     rgb(68, 0, 8),      rgb(224, 224, 224),
       rgb(139, 0, 0),   rgb(112, 0, 0),     rgb(90, 0, 16),     rgb(204, 34, 34),   rgb(139, 0, 0),
       rgb(204, 34, 34), rgb(21, 0, 20),     rgb(6, 0, 10),      rgb(8, 0, 8),       rgb(17, 0, 16),
       rgb(139, 0, 0),   rgb(13, 0, 9),      rgb(255, 170, 0),   rgb(255, 51, 51),   rgb(192, 192, 192),
       rgb(26, 0, 24),   rgb(20, 0, 18)},
      {"emo-nocturnal",  rgb(42, 42, 42),    rgb(224, 224, 224), rgb(208, 208, 208), rgb(31, 0, 24),
       rgb(24, 0, 19),   rgb(255, 136, 204), rgb(139, 0, 77),    rgb(102, 0, 56),    rgb(255, 255, 255),
       rgb(255, 0, 144), rgb(204, 0, 112),   rgb(139, 0, 77),    rgb(255, 102, 192), rgb(255, 0, 144),
       rgb(0, 245, 255), rgb(17, 17, 17),    rgb(0, 0, 0),       rgb(5, 5, 5),       rgb(13, 13, 13),
       rgb(255, 0, 144), rgb(10, 10, 10),    rgb(255, 204, 0),   rgb(255, 0, 144),   rgb(232, 232, 232),
       rgb(26, 26, 26),  rgb(20, 20, 20)},
      {"emo-scene-queen", rgb(34, 34, 68),    rgb(200, 200, 255), rgb(192, 192, 240), rgb(13, 26, 10),
       rgb(10, 20, 8),    rgb(136, 255, 102), rgb(26, 61, 18),    rgb(20, 48, 14),    rgb(8, 8, 24),
       rgb(57, 255, 20),  rgb(42, 204, 16),   rgb(26, 61, 18),    rgb(102, 255, 68),  rgb(57, 255, 20),
       rgb(255, 0, 255),  rgb(13, 13, 34),    rgb(4, 4, 14),      rgb(6, 6, 19),      rgb(10, 10, 30),
       rgb(57, 255, 20),  rgb(8, 8, 24),      rgb(255, 204, 0),   rgb(255, 68, 68),   std::nullopt,
       rgb(17, 17, 40),   rgb(13, 13, 32)},
  };
  // One harness serves all five sets, so a colour left over from the previous theme would fail the
  // next one.
  Harness h;
  for (const SetExpectation& e : sets) {
    SCOPED_TRACE(e.key);
    apply_theme(h.ui(), e.key);
    const Look& look = h.ui().look;
    // The plain look that the theme started from, "light" for trans and "dark" for the other four.
    // It supplies the expected values for what a set leaves out.
    const Look base = look_for_theme(look.dark ? "dark" : "light");
    // The look itself, stroke widths included.
    EXPECT_EQ(look.noninteractive.outline_stroke, (Stroke{1.0f, e.ni_outline}));
    EXPECT_EQ(look.noninteractive.text_stroke, (Stroke{1.0f, e.ni_text}));
    EXPECT_EQ(look.noninteractive.fill, e.ni_fill);
    EXPECT_EQ(look.noninteractive.weak_fill, e.ni_weak);
    EXPECT_EQ(look.inactive.text_stroke, (Stroke{1.0f, e.in_text}));
    // The width of the text stroke grows with the state: 1 at rest, 1.5 hovered, 2 pressed.
    EXPECT_EQ(look.hovered.text_stroke, (Stroke{1.5f, e.ho_text}));
    EXPECT_EQ(look.active.text_stroke, (Stroke{2.0f, e.ac_text}));
    EXPECT_EQ(look.open.fill, e.open_fill);
    EXPECT_EQ(look.selection.stroke, (Stroke{1.0f, e.sel_stroke}));
    EXPECT_EQ(look.hyperlink, e.hyperlink);
    EXPECT_EQ(look.extreme_bg, e.extreme);
    EXPECT_EQ(look.code_bg, e.code);
    EXPECT_EQ(look.window_stroke, (Stroke{1.0f, e.window_stroke}));
    // trans and dracula give neither colour, so both must show the base's here; the three emo sets
    // bring their own.
    EXPECT_EQ(look.warning, e.warning.value_or(base.warning));
    EXPECT_EQ(look.error, e.error.value_or(base.error));
    // Only emo-scene-queen has none. ImGui's text colour then falls back to the noninteractive
    // text, (200, 200, 255) for that set.
    EXPECT_EQ(look.override_text, e.override_text);
    // Outline strokes of interactive states are not in the sets: the base's stay.
    EXPECT_EQ(look.inactive.outline_stroke, base.inactive.outline_stroke);
    // And where the look lands in ImGui's style.
    EXPECT_EQ(style_colour(ImGuiCol_Text), e.override_text.value_or(e.ni_text));
    EXPECT_EQ(style_colour(ImGuiCol_Border), e.ni_outline);
    EXPECT_EQ(style_colour(ImGuiCol_Separator), e.ni_outline);
    // Frames take the strong fills and buttons the weak ones. In trans a resting frame is (247,
    // 168, 184) but a resting button (252, 204, 216).
    EXPECT_EQ(style_colour(ImGuiCol_FrameBg), e.in_fill);
    EXPECT_EQ(style_colour(ImGuiCol_FrameBgHovered), e.ho_fill);
    EXPECT_EQ(style_colour(ImGuiCol_FrameBgActive), e.ac_fill);
    EXPECT_EQ(style_colour(ImGuiCol_Button), e.in_weak);
    EXPECT_EQ(style_colour(ImGuiCol_ButtonHovered), e.ho_weak);
    EXPECT_EQ(style_colour(ImGuiCol_ButtonActive), e.ac_weak);
    EXPECT_EQ(style_colour(ImGuiCol_Header), e.sel_fill);
    EXPECT_EQ(style_colour(ImGuiCol_NavHighlight), e.sel_stroke);
    EXPECT_EQ(style_colour(ImGuiCol_TableRowBgAlt), e.faint);
    EXPECT_EQ(style_colour(ImGuiCol_PopupBg), e.window_fill);
    EXPECT_EQ(style_colour(ImGuiCol_WindowBg), e.panel);
    // Check marks and the held slider grab take the text colours of their states, not the fills,
    // so that they stand out from the frame behind them.
    EXPECT_EQ(style_colour(ImGuiCol_CheckMark), e.in_text);
    EXPECT_EQ(style_colour(ImGuiCol_SliderGrabActive), e.ac_text);
    // Sizes and radii are the base look's.
    EXPECT_EQ(ImGui::GetStyle().FrameRounding, base.base_style.FrameRounding);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, base.base_style.ItemSpacing.x);
  }
}

TEST(ApplyTheme, SwitchingFromTransToDarkLeavesNothingBehind) {
  Harness fresh;
  apply_theme(fresh.ui(), "dark");
  // A copy, not a reference: GetStyle refers to the style of the current context, and the code
  // below changes which style that is or what it holds.
  const ImGuiStyle dark = ImGui::GetStyle();

  Harness h;
  apply_theme(h.ui(), "trans");
  // Shows that trans really took effect; otherwise the comparison below could pass without any
  // switch.
  EXPECT_TRUE(h.ui().look.override_text);
  apply_theme(h.ui(), "dark");
  EXPECT_FALSE(h.ui().look.override_text);
  EXPECT_EQ(h.ui().theme_key, "dark");
  // Covers every ImGui colour, so one that only the trans theme sets and dark forgets to reset is
  // found.
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    EXPECT_EQ(style_colour(i), from_imvec4(dark.Colors[i])) << "colour " << ImGui::GetStyleColorName(i);
  }
}

TEST(ApplyTheme, SceneQueenTextFollowsTheButtonsState) {
  Harness h;
  apply_theme(h.ui(), "emo-scene-queen");
  const auto draw = [](UiContext& ui) {
    ImGui::Begin("w");
    (void)ui::button(ui, "Press me");
    ImGui::End();
  };
  h.frame(draw);
  h.frame(draw);  // a new window is measured in its first frame and shown from the second
  const ItemRecord* item = h.find("Press me");
  ASSERT_NE(item, nullptr);
  // The three expected colours are the set's inactive, hovered and active text, in the order the
  // test goes through the states.
  EXPECT_EQ(item->text_colour, ImGui::GetColorU32(to_imvec4(rgb(192, 192, 240))));
  // Uses `item` before the next frame is drawn; after that the button is looked up anew, as its
  // record belongs to the frame that drew it.
  h.move_mouse(ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2));
  h.frame(draw);
  EXPECT_EQ(h.find("Press me")->text_colour, ImGui::GetColorU32(to_imvec4(rgb(136, 255, 102))));
  // The pointer still rests on the button, so holding the mouse down makes it active and not just
  // hovered.
  h.mouse_button(0, true);
  h.frame(draw);
  EXPECT_EQ(h.find("Press me")->text_colour, ImGui::GetColorU32(to_imvec4(rgb(8, 8, 24))));
  // Lets go before the theme changes, so that the next press starts from a released button.
  h.mouse_button(0, false);
  h.frame(draw);

  // With an override colour every state draws in it.
  apply_theme(h.ui(), "dracula");
  // Pressed is the state that tells: dracula's inactive and hovered text equal its override
  // colour, while its active text is (40, 42, 54).
  h.mouse_button(0, true);
  h.frame(draw);
  EXPECT_EQ(h.find("Press me")->text_colour, ImGui::GetColorU32(to_imvec4(rgb(248, 248, 242))));
  h.mouse_button(0, false);
  h.frame(draw);
}

TEST(ApplyTheme, ScaleAppliesToTheSizesOfEveryLook) {
  Harness h;
  // Set before apply_theme, which reads the scale when it builds the style.
  h.ui().scale = 2.0f;
  apply_theme(h.ui(), "trans");
  // A default style holds ImGui's unscaled sizes. Its horizontal item spacing of 8 must become 16,
  // which also shows that trans changes colours and not this spacing.
  ImGuiStyle base;
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, base.ItemSpacing.x * 2.0f);
}

}  // namespace
}  // namespace qf
