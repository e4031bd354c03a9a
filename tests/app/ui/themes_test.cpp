#include "app/ui/themes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "app/ui/layout.hpp"
#include "app/panels/settings_window.hpp"
#include "app/support/harness.hpp"
#include "app/ui/widgets.hpp"

namespace qf {
namespace {

using testing::Harness;

Rgba rgb(int r, int g, int b) {
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
}

Rgba style_colour(ImGuiCol idx) { return from_imvec4(ImGui::GetStyle().Colors[idx]); }

TEST(LookForTheme, LightBaseOnlyForLightAndTrans) {
  const struct {
    const char* key;
    bool dark;
  } cases[] = {{"dark", true},       {"light", false},        {"trans", false},          {"dracula", true},
               {"emo-coffin", true}, {"emo-nocturnal", true}, {"emo-scene-queen", true}, {"", true},
               {"Light", true},      {"light ", true},        {"TRANS", true},           {"solarized", true}};
  for (const auto& c : cases) EXPECT_EQ(look_for_theme(c.key).dark, c.dark) << '"' << c.key << '"';
}

TEST(LookForTheme, UnknownKeysGiveExactlyTheDarkLook) {
  const ImGuiStyle dark = style_for_look(look_for_theme("dark"));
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
  ImGui::StyleColorsDark(&dark);
  const Look look = standard_dark_look();
  EXPECT_EQ(look.inactive.fill, from_imvec4(dark.Colors[ImGuiCol_FrameBg]));
  EXPECT_EQ(look.hovered.weak_fill, from_imvec4(dark.Colors[ImGuiCol_ButtonHovered]));
  EXPECT_EQ(look.panel_fill, from_imvec4(dark.Colors[ImGuiCol_WindowBg]));
  EXPECT_EQ(normal_text_colour(look), from_imvec4(dark.Colors[ImGuiCol_Text]));
  EXPECT_FALSE(look.override_text);
  ImGuiStyle light;
  ImGui::StyleColorsLight(&light);
  EXPECT_EQ(standard_light_look().panel_fill, from_imvec4(light.Colors[ImGuiCol_WindowBg]));
}

constexpr const char* kThemeKeys[] = {"dark",          "light",      "trans",          "dracula",
                                      "emo-nocturnal", "emo-coffin", "emo-scene-queen"};
constexpr const char* kSetKeys[] = {"trans", "dracula", "emo-coffin", "emo-nocturnal", "emo-scene-queen"};

// Contrast ratio of two opaque colours as WCAG defines it (relative luminance, sRGB).
double luminance(Rgba c) {
  const auto lin = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
double contrast(Rgba a, Rgba b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
Rgba from_u32(ImU32 c) { return from_imvec4(ImGui::ColorConvertU32ToFloat4(c)); }
// A colour as it shows laid over an opaque one.
Rgba over(Rgba c, Rgba under) {
  const auto mix = [&](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround((x * c.a + y * (255 - c.a)) / 255.0));
  };
  return rgb(mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b));
}

// Every text role that must stand out, drawn through the widget layer in every theme: its
// colour against the fill it is drawn on reaches 3:1.
TEST(ApplyTheme, HeadingsStrongTextAndSelectedLabelsStandOutInEveryTheme) {
  for (const char* key : kThemeKeys) {
    SCOPED_TRACE(key);
    Harness h;
    apply_theme(h.ui(), key);
    const auto draw = [](UiContext& ui) {
      ui::begin_central_panel(ui);
      ui::heading(ui, "Channels");
      ui::label(ui, "Type:", ui::TextStyle::Body, ui::TextColour::Strong);
      (void)ui::selectable_label(ui, true, "⊞ All  (3)");
      (void)ui::selectable_label(ui, true, "A watched title", ui::TextColour::Weak);
      (void)ui::selectable_label(ui, true, "Hovered and selected");
      ui::end_central_panel(ui);
    };
    h.frame(draw);
    const ItemRecord* hovered = h.find("Hovered and selected");
    ASSERT_NE(hovered, nullptr);
    h.move_mouse(ImVec2((hovered->min.x + hovered->max.x) / 2, (hovered->min.y + hovered->max.y) / 2));
    h.frame(draw);
    const Rgba panel = h.ui().look.panel_fill;
    for (const char* label : {"Channels", "Type:", "⊞ All  (3)", "A watched title", "Hovered and selected"}) {
      const ItemRecord* item = h.find(label);
      ASSERT_NE(item, nullptr) << label;
      // Labels draw no fill of their own: the panel's shows behind them.
      const Rgba fill = item->fill_colour != 0 ? over(from_u32(item->fill_colour), panel) : panel;
      EXPECT_GE(contrast(from_u32(item->text_colour), fill), 3.0) << label;
    }
    // The settings window's fill too, where strong text may stand.
    EXPECT_GE(contrast(strong_text_colour(h.ui().look), h.ui().look.window_fill), 3.0);
  }
}

// What a colour set writes: each role either keeps the base look's value (where the table says
// unchanged) or takes the set's; what no set names stays the base's. A role left out of the set,
// or written into the wrong place, shows as a role equal to the base or as two roles swapped.
TEST(ApplyTheme, ColourSetsWriteTheirRolesWithTheTablesWidthsOverAFreshBase) {
  for (const char* key : kSetKeys) {
    SCOPED_TRACE(key);
    Harness h;
    apply_theme(h.ui(), key);
    const Look& look = h.ui().look;
    const Look base = look_for_theme(look.dark ? "dark" : "light");
    // Widths are those of the table, in every set.
    EXPECT_EQ(look.noninteractive.outline_stroke.width, 1.0f);
    EXPECT_EQ(look.noninteractive.text_stroke.width, 1.0f);
    EXPECT_EQ(look.inactive.text_stroke.width, 1.0f);
    EXPECT_EQ(look.hovered.text_stroke.width, 1.5f);
    EXPECT_EQ(look.active.text_stroke.width, 2.0f);
    EXPECT_EQ(look.selection.stroke.width, 1.0f);
    EXPECT_EQ(look.window_stroke.width, 1.0f);
    // Written roles differ from the base's.
    const std::pair<const char*, bool> written[] = {
        {"noninteractive fill", look.noninteractive.fill != base.noninteractive.fill},
        {"noninteractive weak fill", look.noninteractive.weak_fill != base.noninteractive.weak_fill},
        {"noninteractive outline", look.noninteractive.outline_stroke != base.noninteractive.outline_stroke},
        {"inactive fill", look.inactive.fill != base.inactive.fill},
        {"inactive weak fill", look.inactive.weak_fill != base.inactive.weak_fill},
        {"hovered fill", look.hovered.fill != base.hovered.fill},
        {"hovered weak fill", look.hovered.weak_fill != base.hovered.weak_fill},
        {"active fill", look.active.fill != base.active.fill},
        {"active weak fill", look.active.weak_fill != base.active.weak_fill},
        {"open fill", look.open.fill != base.open.fill},
        {"selection fill", look.selection.fill != base.selection.fill},
        {"selection stroke", look.selection.stroke != base.selection.stroke},
        {"hyperlink", look.hyperlink != base.hyperlink},
        {"faint background", look.faint_bg != base.faint_bg},
        {"extreme background", look.extreme_bg != base.extreme_bg},
        {"code background", look.code_bg != base.code_bg},
        {"window fill", look.window_fill != base.window_fill},
        {"window outline", look.window_stroke != base.window_stroke},
        {"panel fill", look.panel_fill != base.panel_fill},
    };
    for (const auto& [role, differs] : written) EXPECT_TRUE(differs) << role;
    // No set names the outlines of interactive states or the open state's weak fill.
    EXPECT_EQ(look.inactive.outline_stroke, base.inactive.outline_stroke);
    EXPECT_EQ(look.hovered.outline_stroke, base.hovered.outline_stroke);
    EXPECT_EQ(look.active.outline_stroke, base.active.outline_stroke);
    EXPECT_EQ(look.open.weak_fill, base.open.weak_fill);
    EXPECT_EQ(look.base_style.FrameRounding, base.base_style.FrameRounding);
    // The look installed is the one the style mapping gives for it, scale 1.
    const ImGuiStyle expected = style_for_look(look);
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
      EXPECT_EQ(style_colour(i), from_imvec4(expected.Colors[i])) << ImGui::GetStyleColorName(i);
  }
  // "unchanged" in the table: the warning and error colours of trans and dracula are the base's.
  for (const char* key : {"trans", "dracula"}) {
    const Look look = look_for_theme(key);
    const Look base = look_for_theme(look.dark ? "dark" : "light");
    EXPECT_EQ(look.warning, base.warning) << key;
    EXPECT_EQ(look.error, base.error) << key;
  }
  // Scene Queen alone sets no override text colour: texts follow their states.
  for (const char* key : kSetKeys)
    EXPECT_EQ(look_for_theme(key).override_text.has_value(), std::string_view(key) != "emo-scene-queen")
        << key;
}

// Every key of the settings list names a look of its own, and shows under its own label.
TEST(ApplyTheme, EveryListedKeyHasItsOwnLook) {
  std::vector<ImGuiStyle> styles;
  for (const char* key : kThemeKeys) {
    styles.push_back(style_for_look(look_for_theme(key)));
    EXPECT_TRUE(std::string_view(key) == "dark" || theme_combo_text(key) != "Dark") << key;
  }
  for (std::size_t a = 0; a < styles.size(); ++a) {
    for (std::size_t b = a + 1; b < styles.size(); ++b) {
      bool differ = false;
      for (int i = 0; i < ImGuiCol_COUNT && !differ; ++i)
        differ = from_imvec4(styles[a].Colors[i]) != from_imvec4(styles[b].Colors[i]);
      EXPECT_TRUE(differ) << kThemeKeys[a] << " and " << kThemeKeys[b] << " look alike";
    }
  }
}

TEST(ApplyTheme, SwitchingFromTransToDarkLeavesNothingBehind) {
  Harness fresh;
  apply_theme(fresh.ui(), "dark");
  const ImGuiStyle dark = ImGui::GetStyle();

  Harness h;
  apply_theme(h.ui(), "trans");
  EXPECT_TRUE(h.ui().look.override_text);
  apply_theme(h.ui(), "dark");
  EXPECT_FALSE(h.ui().look.override_text);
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
  EXPECT_EQ(item->text_colour, ImGui::GetColorU32(to_imvec4(rgb(192, 192, 240))));
  h.move_mouse(ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2));
  h.frame(draw);
  EXPECT_EQ(h.find("Press me")->text_colour, ImGui::GetColorU32(to_imvec4(rgb(136, 255, 102))));
  h.mouse_button(0, true);
  h.frame(draw);
  EXPECT_EQ(h.find("Press me")->text_colour, ImGui::GetColorU32(to_imvec4(rgb(8, 8, 24))));
  h.mouse_button(0, false);
  h.frame(draw);

  // With an override colour every state draws in it.
  apply_theme(h.ui(), "dracula");
  h.mouse_button(0, true);
  h.frame(draw);
  EXPECT_EQ(h.find("Press me")->text_colour, ImGui::GetColorU32(to_imvec4(rgb(248, 248, 242))));
  h.mouse_button(0, false);
  h.frame(draw);
}

TEST(ApplyTheme, ScaleAppliesToTheSizesOfEveryLook) {
  Harness h;
  h.ui().scale = 2.0f;
  apply_theme(h.ui(), "trans");
  ImGuiStyle base;
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, base.ItemSpacing.x * 2.0f);
}

}  // namespace
}  // namespace qf
