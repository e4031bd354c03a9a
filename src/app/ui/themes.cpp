/*
 * Turns a theme key into a Look and a Look into the ImGuiStyle that ImGui draws with. A key picks
 * a row of kThemes; the row's dark flag picks a base look read out of ImGui's own dark or light
 * style, and its colour set, if it has one, is written over that base. The text colour helpers
 * then settle which of a look's text colours wins, and style_for_look maps the roles back onto
 * ImGui's colour slots. apply_theme runs the whole path and is the one step that changes state:
 * the look kept in the UiContext and the style of an ImGui context. Everything before it works on
 * values and constant tables, so looks can be built without an ImGui context.
 */
#include "app/ui/themes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui/ui_context.hpp"

namespace qf {
namespace {

// Clamping comes before the cast because ImGui's colour floats may lie outside 0 to 1: an
// unclamped 1.2 would become 306 and wrap to 50 in eight bits. Rounding goes to the nearest step,
// so 0.5 gives 127.5 and then 128.
std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Opaque colour of `c` laid over `under`.
Rgba over(Rgba c, Rgba under) {
  // The alpha of `c` alone sets the weights; the alpha of `under` is ignored and the result is
  // fully opaque. With c.a = 102 the weight is 0.4, so a channel of 200 over 100 gives 80 + 60 =
  // 140.
  const float a = c.a / 255.0f;
  const auto mix = [a](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x * a + y * (1.0f - a)));
  };
  return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b), 255};
}

// Moves every channel, alpha included, from `a` towards `b`. `y - x` is computed as int, so a
// falling channel works too: 200 to 100 at 0.25 gives 175. `t` must stay within 0 to 1, or the
// result can leave the 8-bit range and wrap in the cast.
Rgba lerp(Rgba a, Rgba b, float t) {
  const auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// Keeps the style's alpha, so a translucent ImGui colour stays translucent in the look unless it
// is laid over a background with over().
Rgba col(const ImGuiStyle& s, ImGuiCol idx) { return from_imvec4(s.Colors[idx]); }

// Reads a look out of one of ImGui's own styles; the roles ImGui has no colour
// for are derived here, once.
Look look_from_style(const ImGuiStyle& s, bool dark) {
  Look look;
  look.dark = dark;
  // The whole style is kept, not just the colours read below, because style_for_look starts from
  // this copy and takes its sizes and unmapped colours from it.
  look.base_style = s;
  const Rgba window = col(s, ImGuiCol_WindowBg);
  const Rgba text = col(s, ImGuiCol_Text);
  const Rgba border = col(s, ImGuiCol_Border);
  // Shared by the four interactive states; its width follows the style's frame border, while the
  // noninteractive outline below is fixed at 1.
  const Stroke outline{s.FrameBorderSize, border};

  look.noninteractive = {window, window, Stroke{1.0f, border}, Stroke{1.0f, text}};
  look.inactive = {col(s, ImGuiCol_FrameBg), col(s, ImGuiCol_Button), outline, Stroke{1.0f, text}};
  look.hovered = {col(s, ImGuiCol_FrameBgHovered), col(s, ImGuiCol_ButtonHovered), outline,
                  Stroke{1.5f, text}};
  look.active = {col(s, ImGuiCol_FrameBgActive), col(s, ImGuiCol_ButtonActive), outline, Stroke{2.0f, text}};
  // An open widget has the fills of an active one and differs only in its thinner text stroke.
  look.open = {col(s, ImGuiCol_FrameBgActive), col(s, ImGuiCol_ButtonActive), outline, Stroke{1.0f, text}};
  look.selection = {col(s, ImGuiCol_Header), Stroke{1.0f, text}};
  // The button and alternate row colours may be translucent in ImGui's styles, so they are
  // flattened onto the window colour to give the solid colours these two roles hold.
  look.hyperlink = over(col(s, ImGuiCol_ButtonHovered), window);
  look.faint_bg = over(col(s, ImGuiCol_TableRowBgAlt), window);
  // Extreme means further from the text: towards black in a dark look, towards white in a light
  // one. code_bg goes a quarter of the way and so lies midway between the window and extreme_bg.
  // As lerp blends alpha as well, a translucent window gives backgrounds that are more opaque than
  // itself.
  const Rgba extreme_target = dark ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  look.extreme_bg = lerp(window, extreme_target, 0.5f);
  look.code_bg = lerp(window, extreme_target, 0.25f);
  look.warning = dark ? Rgba{255, 143, 0, 255} : Rgba{255, 100, 0, 255};
  look.error = Rgba{255, 0, 0, 255};
  look.window_fill = window;
  look.window_stroke = Stroke{s.WindowBorderSize, border};
  // Panels and floating windows share one colour in a base look; a colour set can part them, as
  // kTrans does.
  look.panel_fill = window;
  look.override_text = std::nullopt;
  return look;
}

// Fixes alpha at 255, so the colours in the sets below are all opaque and need no flattening.
constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// One colour set, a member per role of the theme table and in its order; a warning or error
// colour without a value keeps the base look's, an override text colour without one clears it.
struct ColourSet {
  // The sets use designated initializers, which C++ accepts only in declaration order: moving a
  // member here means moving it in each set as well.
  Rgba noninteractive_outline, noninteractive_text, noninteractive_fill, noninteractive_weak_fill;
  Rgba inactive_text, inactive_fill, inactive_weak_fill;
  Rgba hovered_text, hovered_fill, hovered_weak_fill;
  Rgba active_text, active_fill, active_weak_fill;
  Rgba open_fill;
  Rgba selection_stroke, selection_fill;
  Rgba hyperlink, faint_bg, extreme_bg, code_bg;
  std::optional<Rgba> warning, error;
  Rgba window_fill, window_outline, panel_fill;
  std::optional<Rgba> override_text;
  // Headings and strong words; without a value they take the active text colour.
  std::optional<Rgba> strong_text = std::nullopt;
};

// Laid over the light base look, so its warning stays (255, 100, 0) and its error (255, 0, 0).
constexpr ColourSet kTrans{
    .noninteractive_outline = rgb(247, 168, 184),
    .noninteractive_text = rgb(68, 68, 68),
    .noninteractive_fill = rgb(252, 232, 242),
    .noninteractive_weak_fill = rgb(253, 244, 248),
    .inactive_text = rgb(51, 51, 51),
    .inactive_fill = rgb(247, 168, 184),
    .inactive_weak_fill = rgb(252, 204, 216),
    .hovered_text = rgb(17, 17, 17),
    .hovered_fill = rgb(85, 205, 252),
    .hovered_weak_fill = rgb(136, 221, 253),
    .active_text = rgb(255, 255, 255),
    .active_fill = rgb(34, 136, 204),
    .active_weak_fill = rgb(68, 170, 238),
    .open_fill = rgb(247, 168, 184),
    .selection_stroke = rgb(34, 136, 204),
    .selection_fill = rgb(85, 205, 252),
    .hyperlink = rgb(0, 85, 170),
    .faint_bg = rgb(245, 251, 254),
    .extreme_bg = rgb(255, 255, 255),
    .code_bg = rgb(240, 249, 254),
    .warning = std::nullopt,  // unchanged
    .error = std::nullopt,
    .window_fill = rgb(254, 240, 244),
    .window_outline = rgb(247, 168, 184),
    .panel_fill = rgb(232, 247, 253),
    .override_text = rgb(204, 0, 102),
};
// The active text colour equals the window and panel fills, so it would vanish as a heading
// colour; override_text comes first in strong_text_colour and gives headings (248, 248, 242)
// instead.
constexpr ColourSet kDracula{
    .noninteractive_outline = rgb(68, 71, 90),
    .noninteractive_text = rgb(248, 248, 242),
    .noninteractive_fill = rgb(52, 55, 70),
    .noninteractive_weak_fill = rgb(47, 50, 66),
    .inactive_text = rgb(248, 248, 242),
    .inactive_fill = rgb(68, 71, 90),
    .inactive_weak_fill = rgb(61, 64, 89),
    .hovered_text = rgb(248, 248, 242),
    .hovered_fill = rgb(98, 114, 164),
    .hovered_weak_fill = rgb(85, 102, 160),
    .active_text = rgb(40, 42, 54),
    .active_fill = rgb(189, 147, 249),
    .active_weak_fill = rgb(170, 128, 240),
    .open_fill = rgb(98, 114, 164),
    .selection_stroke = rgb(189, 147, 249),
    .selection_fill = rgb(68, 71, 90),
    .hyperlink = rgb(139, 233, 253),
    .faint_bg = rgb(52, 55, 70),
    .extreme_bg = rgb(30, 32, 41),
    .code_bg = rgb(30, 32, 41),
    .warning = std::nullopt,  // unchanged
    .error = std::nullopt,
    .window_fill = rgb(40, 42, 54),
    .window_outline = rgb(98, 114, 164),
    .panel_fill = rgb(40, 42, 54),
    .override_text = rgb(248, 248, 242),
};
// The override colour makes normal text (192, 192, 192), in place of the noninteractive text's
// (176, 176, 176).
constexpr ColourSet kEmoCoffin{
    .noninteractive_outline = rgb(58, 0, 48),
    .noninteractive_text = rgb(176, 176, 176),
    .noninteractive_fill = rgb(26, 0, 24),
    .noninteractive_weak_fill = rgb(20, 0, 18),
    .inactive_text = rgb(192, 192, 192),
    .inactive_fill = rgb(35, 0, 32),
    .inactive_weak_fill = rgb(28, 0, 24),
    .hovered_text = rgb(221, 136, 136),
    .hovered_fill = rgb(90, 0, 16),
    .hovered_weak_fill = rgb(68, 0, 8),
    .active_text = rgb(224, 224, 224),
    .active_fill = rgb(139, 0, 0),
    .active_weak_fill = rgb(112, 0, 0),
    .open_fill = rgb(90, 0, 16),
    .selection_stroke = rgb(204, 34, 34),
    .selection_fill = rgb(139, 0, 0),
    .hyperlink = rgb(204, 34, 34),
    .faint_bg = rgb(21, 0, 20),
    .extreme_bg = rgb(6, 0, 10),
    .code_bg = rgb(8, 0, 8),
    .warning = rgb(255, 170, 0),
    .error = rgb(255, 51, 51),
    .window_fill = rgb(17, 0, 16),
    .window_outline = rgb(139, 0, 0),
    .panel_fill = rgb(13, 0, 9),
    .override_text = rgb(192, 192, 192),
};
// With the override set, normal and strong text are both (232, 232, 232); neither the
// noninteractive nor the active text colour reaches them.
constexpr ColourSet kEmoNocturnal{
    .noninteractive_outline = rgb(42, 42, 42),
    .noninteractive_text = rgb(224, 224, 224),
    .noninteractive_fill = rgb(26, 26, 26),
    .noninteractive_weak_fill = rgb(20, 20, 20),
    .inactive_text = rgb(208, 208, 208),
    .inactive_fill = rgb(31, 0, 24),
    .inactive_weak_fill = rgb(24, 0, 19),
    .hovered_text = rgb(255, 136, 204),
    .hovered_fill = rgb(139, 0, 77),
    .hovered_weak_fill = rgb(102, 0, 56),
    .active_text = rgb(255, 255, 255),
    .active_fill = rgb(255, 0, 144),
    .active_weak_fill = rgb(204, 0, 112),
    .open_fill = rgb(139, 0, 77),
    .selection_stroke = rgb(255, 102, 192),
    .selection_fill = rgb(255, 0, 144),
    .hyperlink = rgb(0, 245, 255),
    .faint_bg = rgb(17, 17, 17),
    .extreme_bg = rgb(0, 0, 0),
    .code_bg = rgb(5, 5, 5),
    .warning = rgb(255, 204, 0),
    .error = rgb(255, 0, 144),
    .window_fill = rgb(13, 13, 13),
    .window_outline = rgb(255, 0, 144),
    .panel_fill = rgb(10, 10, 10),
    .override_text = rgb(232, 232, 232),
};
// The one set without an override colour, so normal text comes from noninteractive_text and strong
// text from strong_text, and the two differ.
constexpr ColourSet kEmoSceneQueen{
    .noninteractive_outline = rgb(34, 34, 68),
    .noninteractive_text = rgb(200, 200, 255),
    .noninteractive_fill = rgb(17, 17, 40),
    .noninteractive_weak_fill = rgb(13, 13, 32),
    .inactive_text = rgb(192, 192, 240),
    .inactive_fill = rgb(13, 26, 10),
    .inactive_weak_fill = rgb(10, 20, 8),
    .hovered_text = rgb(136, 255, 102),
    .hovered_fill = rgb(26, 61, 18),
    .hovered_weak_fill = rgb(20, 48, 14),
    .active_text = rgb(8, 8, 24),  // pressed text on the bright green fills; strong text below
    .active_fill = rgb(57, 255, 20),
    .active_weak_fill = rgb(42, 204, 16),
    .open_fill = rgb(26, 61, 18),
    // The theme's nearest colour to (102, 255, 68) that reaches 3:1 on the selection fill.
    .selection_stroke = rgb(26, 61, 18),
    .selection_fill = rgb(57, 255, 20),
    .hyperlink = rgb(255, 0, 255),
    .faint_bg = rgb(13, 13, 34),
    .extreme_bg = rgb(4, 4, 14),
    .code_bg = rgb(6, 6, 19),
    .warning = rgb(255, 204, 0),
    .error = rgb(255, 68, 68),
    .window_fill = rgb(10, 10, 30),
    .window_outline = rgb(57, 255, 20),
    .panel_fill = rgb(8, 8, 24),
    .override_text = std::nullopt,  // not set
    // The active text colour is the panel fill itself: the theme's nearest colour to it that
    // reaches 3:1 on the panel and window fills.
    .strong_text = rgb(42, 204, 16),
};

// Overwrites only the roles a set names. The outlines of the inactive, hovered, active and open
// states, and the open state's weak fill and text stroke, keep the base look's values, so `look`
// must already be a complete base look. The stroke widths written here repeat those of
// look_from_style and should change together with them.
void apply_set(Look& look, const ColourSet& c) {
  look.noninteractive.outline_stroke = {1.0f, c.noninteractive_outline};
  look.noninteractive.text_stroke = {1.0f, c.noninteractive_text};
  look.noninteractive.fill = c.noninteractive_fill;
  look.noninteractive.weak_fill = c.noninteractive_weak_fill;
  look.inactive.text_stroke = {1.0f, c.inactive_text};
  look.inactive.fill = c.inactive_fill;
  look.inactive.weak_fill = c.inactive_weak_fill;
  look.hovered.text_stroke = {1.5f, c.hovered_text};
  look.hovered.fill = c.hovered_fill;
  look.hovered.weak_fill = c.hovered_weak_fill;
  look.active.text_stroke = {2.0f, c.active_text};
  look.active.fill = c.active_fill;
  look.active.weak_fill = c.active_weak_fill;
  look.open.fill = c.open_fill;
  look.selection.stroke = {1.0f, c.selection_stroke};
  look.selection.fill = c.selection_fill;
  look.hyperlink = c.hyperlink;
  look.faint_bg = c.faint_bg;
  look.extreme_bg = c.extreme_bg;
  look.code_bg = c.code_bg;
  if (c.warning) look.warning = *c.warning;
  if (c.error) look.error = *c.error;
  look.window_fill = c.window_fill;
  look.window_stroke = {1.0f, c.window_outline};
  look.panel_fill = c.panel_fill;
  look.override_text = c.override_text;  // cleared when the set has none
  look.strong_text = c.strong_text;
}

// `dark` chooses the base look even when there is a set, since the set leaves some roles and ImGui
// colours to that base. A null `set` means the base look is used as it is.
struct ThemeRow {
  ThemeName name;
  bool dark;
  const ColourSet* set;
};

// In the order the settings window lists them; the first is the fallback for unknown keys.
constexpr std::array<ThemeRow, 7> kThemes = {{
    {{"dark", "Dark"}, true, nullptr},
    {{"light", "Light"}, false, nullptr},
    {{"dracula", "Dracula"}, true, &kDracula},
    {{"trans", "Trans"}, false, &kTrans},
    {{"emo-nocturnal", "Emo: Nocturnal"}, true, &kEmoNocturnal},
    {{"emo-coffin", "Emo: Coffin"}, true, &kEmoCoffin},
    {{"emo-scene-queen", "Emo: Scene Queen"}, true, &kEmoSceneQueen},
}};

// Derived from kThemes at compile time, so a row added there appears in the settings list in the
// same place, with no second list to keep in step.
constexpr std::array<ThemeName, kThemes.size()> theme_name_list() {
  std::array<ThemeName, kThemes.size()> names{};
  for (std::size_t i = 0; i < kThemes.size(); ++i) names[i] = kThemes[i].name;
  return names;
}

// Needs static storage: theme_names hands out a span that points into this array.
constexpr std::array<ThemeName, kThemes.size()> kThemeNames = theme_name_list();

}  // namespace

std::span<const ThemeName> theme_names() { return kThemeNames; }

ImVec4 to_imvec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Undoes to_imvec4 exactly for 8-bit colours, as rounding removes the small float error of
// dividing by 255.
Rgba from_imvec4(const ImVec4& c) { return {channel(c.x), channel(c.y), channel(c.z), channel(c.w)}; }

// Works on a local, default-constructed style and passes it explicitly, so it needs no ImGui
// context and picks up none of the scaling or changes made to the style in force.
Look standard_dark_look() {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  return look_from_style(style, true);
}

Look standard_light_look() {
  ImGuiStyle style;
  ImGui::StyleColorsLight(&style);
  return look_from_style(style, false);
}

Look look_for_theme(std::string_view key) {
  // Starting at the first row makes it the answer when no key matches, an empty key included.
  // "trans" ends on the light base with kTrans over it; "light" ends on the light base alone.
  const ThemeRow* row = &kThemes[0];
  for (const ThemeRow& r : kThemes) {
    if (r.name.key == key) row = &r;
  }
  Look look = row->dark ? standard_dark_look() : standard_light_look();
  if (row->set != nullptr) apply_set(look, *row->set);
  return look;
}

Rgba normal_text_colour(const Look& look) {
  return look.override_text ? *look.override_text : look.noninteractive.text_stroke.colour;
}

// Same order of choice as for normal text, but with the theme's strong colour before the active
// one. In the scene queen theme this gives (42, 204, 16); the plain dark and light looks have
// neither optional colour and fall through to the active text.
Rgba strong_text_colour(const Look& look) {
  if (look.override_text) return *look.override_text;
  return look.strong_text ? *look.strong_text : look.active.text_stroke.colour;
}

// For the scene queen theme, (200, 200, 255) moved 0.4 of the way to the panel's (8, 8, 24) gives
// (123, 123, 163).
Rgba weak_text_colour(const Look& look) {
  // Faded towards the panel background, as toolkits do for secondary text.
  return lerp(normal_text_colour(look), look.panel_fill, 0.4f);
}

ImGuiStyle style_for_look(const Look& look) {
  // Colours not set below, such as those of title bars and tabs, stay as in the dark or light base
  // style. Sizes are still unscaled here; apply_theme scales its own copy.
  ImGuiStyle s = look.base_style;
  const auto set = [&s](ImGuiCol idx, Rgba c) { s.Colors[idx] = to_imvec4(c); };
  set(ImGuiCol_Text, normal_text_colour(look));
  set(ImGuiCol_TextDisabled, weak_text_colour(look));
  set(ImGuiCol_WindowBg, look.panel_fill);
  set(ImGuiCol_PopupBg, look.window_fill);
  set(ImGuiCol_Border, look.noninteractive.outline_stroke.colour);
  set(ImGuiCol_Separator, look.noninteractive.outline_stroke.colour);
  set(ImGuiCol_FrameBg, look.inactive.fill);
  set(ImGuiCol_FrameBgHovered, look.hovered.fill);
  set(ImGuiCol_FrameBgActive, look.active.fill);
  set(ImGuiCol_Button, look.inactive.weak_fill);
  set(ImGuiCol_ButtonHovered, look.hovered.weak_fill);
  set(ImGuiCol_ButtonActive, look.active.weak_fill);
  set(ImGuiCol_Header, look.selection.fill);
  set(ImGuiCol_HeaderHovered, look.hovered.weak_fill);
  set(ImGuiCol_HeaderActive, look.active.weak_fill);
  set(ImGuiCol_CheckMark, look.inactive.text_stroke.colour);
  set(ImGuiCol_SliderGrab, look.inactive.text_stroke.colour);
  set(ImGuiCol_SliderGrabActive, look.active.text_stroke.colour);
  set(ImGuiCol_ScrollbarGrab, look.inactive.fill);
  set(ImGuiCol_ScrollbarGrabHovered, look.hovered.fill);
  set(ImGuiCol_ScrollbarGrabActive, look.active.fill);
  set(ImGuiCol_ResizeGrip, look.inactive.fill);
  set(ImGuiCol_ResizeGripHovered, look.hovered.fill);
  set(ImGuiCol_ResizeGripActive, look.active.fill);
  set(ImGuiCol_SeparatorHovered, look.hovered.fill);
  set(ImGuiCol_SeparatorActive, look.active.fill);
  set(ImGuiCol_TextSelectedBg, look.selection.fill);
  set(ImGuiCol_PlotHistogram, look.selection.fill);
  set(ImGuiCol_NavHighlight, look.selection.stroke.colour);
  set(ImGuiCol_TableRowBgAlt, look.faint_bg);
  return s;
}

// Replaces the look even when there is no ImGui context to receive the style. The style is
// assigned whole, so changes made directly to the context's style since the last call are lost.
void apply_theme(UiContext& ui, std::string_view key) {
  ui.look = look_for_theme(key);
  // Remembered before the switch, so that a caller working in another context gets it back at the
  // end.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (ui.imgui != nullptr) ImGui::SetCurrentContext(ui.imgui);
  // ImGui::GetStyle needs a current context; with neither ui.imgui nor a previous one, only the
  // look is updated.
  if (ImGui::GetCurrentContext() != nullptr) {
    ImGuiStyle style = style_for_look(ui.look);
    // ScaleAllSizes multiplies the sizes it finds, so it must run on a freshly built style.
    // Because base_style is never scaled, applying themes twice at scale 2 still gives double
    // sizes, not fourfold.
    if (ui.scale != 1.0f) style.ScaleAllSizes(ui.scale);
    ImGui::GetStyle() = style;
  }
  // If no context was current before, ui.imgui is left as the current one.
  ImGui::SetCurrentContext(previous != nullptr ? previous : ui.imgui);
}

}  // namespace qf
