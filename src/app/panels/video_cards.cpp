#include "app/panels/video_cards.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/actions.hpp"
#include "app/formatting.hpp"
#include "app/ui/layout.hpp"
#include "app/thumbnail_decoder.hpp"
#include "app/ui/widgets.hpp"

namespace qf {

namespace {

constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

constexpr float kMinCardTextWidth = 200.0f;
constexpr float kMinThumbWidth = 64.0f;
constexpr int kTitleLines = 2;

struct CardState {
  bool is_selected = false;
  bool is_playing = false;
  bool is_checked = false;
};

// How every card of the list is laid out at the list's width: all cards are one height, which
// the clipper needs. A narrow list drops the thumbnail and puts the meta row on two lines.
struct CardLayout {
  ImVec2 thumb;  // zero: no thumbnail beside the text
  int meta_lines = 1;
  float height = 0.0f;
};

// One fact of the meta row: the id, the duration, the size, the live-chat mark, the missing file.
struct MetaFact {
  std::string text;
  ui::TextStyle style = ui::TextStyle::Small;
  Rgba colour;
  bool dotted = false;  // a "·" of its own stands before it
};

std::vector<MetaFact> meta_facts(const VideoRow& row, UiContext& ui) {
  using ui::TextStyle;
  const Rgba weak = ui::text_colour(ui, ui::TextColour::Weak);
  std::vector<MetaFact> facts{{row.id, TextStyle::Monospace, weak, false}};
  if (row.duration_secs) facts.push_back({format_duration(*row.duration_secs), TextStyle::Small, weak, true});
  if (row.file_size) facts.push_back({format_size(*row.file_size), TextStyle::Small, weak, true});
  if (row.has_live_chat) facts.push_back({"· 💬", TextStyle::Small, weak, false});
  if (!row.video_path) facts.push_back({"· no video file", TextStyle::Small, Rgba{200, 140, 90, 255}, false});
  return facts;
}

float dot_width(UiContext& ui) { return ui::text_width(ui, "·") + ImGui::GetStyle().ItemSpacing.x; }

// The width the facts take on one line, with the spacing before each.
float facts_width(const std::vector<MetaFact>& facts, UiContext& ui) {
  float width = 0.0f;
  for (const MetaFact& f : facts)
    width += ui::text_width(ui, f.text, f.style) + ImGui::GetStyle().ItemSpacing.x +
             (f.dotted ? dot_width(ui) : 0.0f);
  return width;
}

void draw_facts(const std::vector<MetaFact>& facts, bool line_start, UiContext& ui) {
  for (const MetaFact& f : facts) {
    std::string_view text = f.text;
    // A line does not begin with a dot.
    if (line_start && text.starts_with("· ")) text.remove_prefix(std::string_view("· ").size());
    if (f.dotted && !line_start) ui::label(ui, "·", ui::TextStyle::Body, ui::TextColour::Weak);
    ui::label_rgb(ui, text, f.colour, f.style);
    line_start = false;
  }
}

// The facts stay whole; the channel name before them gives way.
void draw_video_meta(bool show_channel, const VideoRow& row, int meta_lines, UiContext& ui) {
  std::vector<MetaFact> first = meta_facts(row, ui);
  std::vector<MetaFact> second;
  if (meta_lines > 1) {
    second.assign(std::make_move_iterator(first.begin() + 1), std::make_move_iterator(first.end()));
    first.resize(1);
  }
  ui::begin_horizontal(ui, false);
  bool line_start = true;
  if (show_channel) {
    const float room = ui::item_room(ui) - facts_width(first, ui) - dot_width(ui);
    if (room >= ui::text_width(ui, "…", ui::TextStyle::Small)) {
      ui::limit_next_item(ui, room);
      ui::label(ui, row.channel_name, ui::TextStyle::Small, ui::TextColour::Weak);
      ui::label(ui, "·", ui::TextStyle::Body, ui::TextColour::Weak);
      line_start = false;
    }
  }
  draw_facts(first, line_start, ui);
  ui::end_horizontal(ui);
  if (meta_lines < 2) return;
  ui::begin_horizontal(ui, false);
  draw_facts(second, true, ui);
  ui::end_horizontal(ui);
}

// One button of a card's row: its full label, and the short one (with the full text on hover)
// that a narrow card shows.
struct CardButton {
  std::string label;
  std::string compact;
  std::string hover;
  bool* action = nullptr;
  bool hover_always = false;  // also beside its full label
  bool small = false;         // a small button beside full labels (the resume time)
};

void draw_video_row_buttons(bool select_mode, bool is_checked, const VideoRow& row, CardActions& actions,
                            UiContext& ui) {
  if (select_mode) {
    if (ui::button(ui, is_checked ? "☑" : "☐")) actions.clicked = true;
    return;
  }
  std::vector<CardButton> buttons;
  if (row.video_path) buttons.push_back({"▶ Play", "▶", "Play", &actions.play});
  if (row.resume_secs && worth_resuming(*row.resume_secs)) {
    const std::string resume = fmt::format("⏩ {}", format_duration(*row.resume_secs));
    buttons.push_back({resume, "⏩", resume, &actions.play, false, true});
  }
  buttons.push_back({"Details", "ℹ", "Details", &actions.clicked});
  buttons.push_back(
      {row.watched ? "✓" : "○", row.watched ? "✓" : "○", "Toggle watched", &actions.watched_clicked, true});
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float full = -spacing;
  for (const CardButton& b : buttons) full += ui::button_width(ui, b.label) + spacing;
  const bool compact = full > ui::item_room(ui) + 0.5f;
  for (const CardButton& b : buttons) {
    const std::string& label = compact ? b.compact : b.label;
    const bool clicked = b.small && !compact ? ui::small_button(ui, label) : ui::button(ui, label);
    if (compact || b.hover_always) ui::hover_text(ui, b.hover);
    if (clicked) *b.action = true;
  }
}

void draw_video_card_text(const VideoRow& row, bool is_selected, bool show_channel, bool select_mode,
                          bool is_checked, int meta_lines, CardActions& actions, UiContext& ui) {
  if (ui::selectable_label(ui, is_selected, row.title,
                           row.watched ? ui::TextColour::Weak : ui::TextColour::Normal, kTitleLines))
    actions.clicked = true;
  // Every card is one height (the list clipper needs it): its rows cut rather than wrap.
  draw_video_meta(show_channel, row, meta_lines, ui);
  ui::begin_horizontal(ui, false);
  draw_video_row_buttons(select_mode, is_checked, row, actions, ui);
  ui::end_horizontal(ui);
}

void paint_thumbnail(const Texture* texture, ImVec2 min, ImVec2 max, float card_scale, const CardState& state,
                     bool watched, UiContext& ui) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (texture != nullptr) {
    draw->AddImage(texture->id(), min, max);
  } else {
    draw->AddRectFilled(min, max, rgb(38, 38, 38), 4.0f);
    ImFont* font = ui::font_for(ui, ui::TextStyle::Body);
    const float size = 26.0f * card_scale * ui.scale;
    const std::string glyph = ui::display_text("▶");
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, glyph.c_str());
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    draw->AddText(font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f),
                  rgb(110, 110, 110), glyph.c_str());
  }
  // Later outlines lie over earlier ones.
  if (state.is_selected) draw->AddRect(min, max, rgb(120, 170, 230), 4.0f, 0, 2.0f);
  if (state.is_playing) draw->AddRect(min, max, rgb(110, 200, 110), 4.0f, 0, 2.0f);
  if (state.is_checked) draw->AddRect(min, max, rgb(180, 130, 240), 4.0f, 0, 3.0f);
  if (watched) {
    // (30, 140, 60, 200) premultiplied, as ImGui wants straight alpha.
    const float band = (max.y - min.y) * 0.18f;
    draw->AddRectFilled(min, ImVec2(max.x, min.y + band), rgb(38, 179, 77, 200));
    const std::string text = ui::display_text("✓ watched");
    draw->AddText(ui::font_for(ui, ui::TextStyle::Body), 10.0f * card_scale * ui.scale,
                  ImVec2(min.x + 4.0f * ui.scale, min.y + 2.0f * ui.scale), rgb(255, 255, 255), text.c_str());
  }
}

void draw_video_card(const VideoRow& row, const CardLayout& layout, float card_scale, const CardState& state,
                     bool show_channel, bool select_mode, CardActions& actions, LibraryApp& app,
                     UiContext& ui) {
  ui::begin_horizontal(ui);
  if (layout.thumb.x > 0.0f) {
    ui::place_item(ui, layout.thumb);
    if (ImGui::InvisibleButton("##thumbnail", layout.thumb)) actions.clicked = true;
    if (ui::last_item_double_clicked()) actions.play = true;
    ui::record_last_item(ui, fmt::format("thumbnail [{}]", row.id));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Decoded at the pixels it covers on screen, not at the largest size a card may take.
    const ImVec2 pixels = ImGui::GetIO().DisplayFramebufferScale;
    const Texture* texture = thumbnail_texture(app, ui, row.thumbnail_path,
                                               thumbnail_box(layout.thumb.x * pixels.x, layout.thumb.y * pixels.y));
    paint_thumbnail(texture, min, max, card_scale, state, row.watched, ui);
    ui::item_placed(ui, layout.thumb);
  }

  // The right column runs top-down inside the card's row.
  ui::begin_top_down(ui);
  draw_video_card_text(row, state.is_selected, show_channel, select_mode, state.is_checked, layout.meta_lines,
                       actions, ui);
  ui::end_top_down(ui);
  ui::end_horizontal(ui);
}

void apply_card_actions(const VideoRow& row, const CardActions& actions, LibraryApp& app) {
  if (app.select_mode) {
    if (actions.clicked && app.checked.erase(row.id) == 0) app.checked.insert(row.id);
    if (actions.watched_clicked) toggle_watched(app, row.id);
    return;
  }
  if (actions.play) {
    if (row.video_path) play_video(app, *row.video_path, row.id);
    app.selected_id = row.id;
  } else if (actions.clicked) {
    app.selected_id = row.id;
  }
  if (actions.watched_clicked) toggle_watched(app, row.id);
}

// The widest meta row on one line that a card is laid out for: an id of eleven characters, the
// longest duration and size texts, both marks, and room for a few characters of a channel name.
float one_line_meta_width(bool show_channel, UiContext& ui) {
  const Rgba any{};
  const std::vector<MetaFact> widest{{"00000000000", ui::TextStyle::Monospace, any, false},
                                     {"00:00:00", ui::TextStyle::Small, any, true},
                                     {"000.0 GB", ui::TextStyle::Small, any, true},
                                     {"· 💬", ui::TextStyle::Small, any, false},
                                     {"· no video file", ui::TextStyle::Small, any, false}};
  return facts_width(widest, ui) +
         (show_channel ? ui::text_width(ui, "A channel", ui::TextStyle::Small) : 0.0f);
}

CardLayout card_layout(float card_scale, bool show_channel, UiContext& ui) {
  ImFont* body = ui::font_for(ui, ui::TextStyle::Body);
  ImGui::PushFont(body);
  const float line = ImGui::GetFrameHeight();
  const float title = ImGui::GetFontSize() * kTitleLines + ImGui::GetStyle().FramePadding.y * 2.0f;
  const float meta_room = one_line_meta_width(show_channel, ui);
  ImGui::PopFont();
  const ImGuiStyle& st = ImGui::GetStyle();
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 points = thumbnail_size(card_scale);
  CardLayout layout;
  layout.thumb = ImVec2(points.x * ui.scale, points.y * ui.scale);
  // In a narrow list the thumbnail gives way, so the text beside it keeps a readable width;
  // in a list too narrow for even the smallest thumbnail and that text, the text takes it all.
  const float most = avail - kMinCardTextWidth * ui.scale - st.ItemSpacing.x;
  if (most < kMinThumbWidth * ui.scale) {
    layout.thumb = ImVec2(0.0f, 0.0f);
  } else if (layout.thumb.x > most) {
    layout.thumb = ImVec2(std::round(most), std::round(most * layout.thumb.y / layout.thumb.x));
  }
  const float column = layout.thumb.x > 0.0f ? avail - layout.thumb.x - st.ItemSpacing.x : avail;
  layout.meta_lines = column >= meta_room ? 1 : 2;
  const float text = title + static_cast<float>(layout.meta_lines + 1) * (line + st.ItemSpacing.y);
  layout.height = std::max(layout.thumb.y, text);
  return layout;
}

}  // namespace

ImVec2 thumbnail_size(float card_scale) {
  return ImVec2(std::round(176.0f * card_scale), std::round(99.0f * card_scale));
}

const Texture* thumbnail_texture(LibraryApp& app, UiContext& ui,
                                 const std::optional<std::filesystem::path>& path, ImageSize box) {
  if (!path) return nullptr;
  const auto cached = app.thumbnails.find(*path);
  // A card drawn larger than its texture was decoded for (the slider grew) loads it again.
  const bool grown = cached && cached->texture != nullptr &&
                     (box.width > cached->box.width || box.height > cached->box.height);
  if (cached && !grown) return cached->texture;
  if (app.thumb_loads_left == 0) {
    ui.request_repaint();
    return cached ? cached->texture : nullptr;
  }
  --app.thumb_loads_left;
  std::optional<Texture> texture;
  if (auto image = load_thumbnail(*path, box); image && ui.textures != nullptr) {
    if (ImTextureID id = ui.textures->create(*image); id != nullptr)
      texture.emplace(ui.textures, id, image->width, image->height);
  }
  return app.thumbnails.store(*path, std::move(texture), box);
}

void draw_video_rows(float card_scale, const std::vector<RowRef>& rows, LibraryApp& app, UiContext& ui,
                     bool show_channel) {
  const CardLayout layout = card_layout(card_scale, show_channel, ui);
  const float height = layout.height;
  const float gap = ImGui::GetStyle().ItemSpacing.y;
  // Every card advances the same height, so the clipper lays out only those in view.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), height + gap * 2.0f);
  std::vector<VideoRow> shown;
  while (clipper.Step()) {
    // Copies are taken before any card acts, so every card shows the state at the start of the frame.
    shown.clear();
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      shown.push_back(make_video_row(rows[static_cast<std::size_t>(i)], app));
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const VideoRow& row = shown[static_cast<std::size_t>(i - clipper.DisplayStart)];
      const ui::IdScope scope(static_cast<std::size_t>(i));
      const CardState state{app.selected_id == row.id, app.now_playing_id == row.id,
                            app.checked.contains(row.id)};
      CardActions actions;
      const ImVec2 start = ImGui::GetCursorScreenPos();
      const float right = start.x + ImGui::GetContentRegionAvail().x;
      draw_video_card(row, layout, card_scale, state, show_channel, app.select_mode, actions, app, ui);
      apply_card_actions(row, actions, app);
      const float line_y = start.y + height + gap;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, line_y), ImVec2(right, line_y),
                                          ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
      ImGui::SetCursorScreenPos(start);
      ImGui::Dummy(ImVec2(0.0f, height + gap));
    }
  }
  clipper.End();
}

}  // namespace qf
