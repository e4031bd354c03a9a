/*
 * Draws a scrolling list of video cards, each a thumbnail beside a title, a line of details and a
 * row of buttons. draw_video_rows sizes the thumbnail once, lets an ImGui list clipper choose the
 * rows in view, and gives each one a CardActions that the drawing helpers only set flags in.
 * apply_card_actions then turns those flags into changes to LibraryApp after the card is drawn.
 * Thumbnails come from a cache in the app, with a counter limiting how many are loaded. The list
 * relies on equal card heights, so what a card draws must fit the height worked out by
 * card_height.
 */
#include "app/video_cards.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/actions.hpp"
#include "app/formatting.hpp"
#include "app/layout.hpp"
#include "app/thumbnail_decoder.hpp"
#include "app/widgets.hpp"

namespace qf {

namespace {

constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// Both widths are in points and are multiplied by ui.scale before use.
constexpr float kMinCardTextWidth = 200.0f;
constexpr float kMinThumbWidth = 64.0f;

// The flags are independent, so one card can carry several outlines; paint_thumbnail draws them
// over the same rectangle.
struct CardState {
  bool is_selected = false;
  bool is_playing = false;
  bool is_checked = false;
};

// Each optional part brings its own leading dot, so a missing duration or size leaves no stray
// separator. Without the channel, the id opens the line with no dot before it.
void draw_video_meta(bool show_channel, const VideoRow& row, UiContext& ui) {
  using ui::TextColour;
  using ui::TextStyle;
  if (show_channel) {
    ui::label(ui, row.channel_name, TextStyle::Small, TextColour::Weak);
    ui::label(ui, "·", TextStyle::Body, TextColour::Weak);
  }
  ui::label(ui, row.id, TextStyle::Monospace, TextColour::Weak);
  if (row.duration_secs) {
    ui::label(ui, "·", TextStyle::Body, TextColour::Weak);
    ui::label(ui, format_duration(*row.duration_secs), TextStyle::Small, TextColour::Weak);
  }
  if (row.file_size) {
    ui::label(ui, "·", TextStyle::Body, TextColour::Weak);
    ui::label(ui, format_size(*row.file_size), TextStyle::Small, TextColour::Weak);
  }
  if (row.has_live_chat) ui::label(ui, "· 💬", TextStyle::Small, TextColour::Weak);
  if (!row.video_path) ui::label_rgb(ui, "· no video file", Rgba{200, 140, 90, 255}, TextStyle::Small);
}

// In select mode the tick box is the only button, and it reports through the same `clicked` flag
// as Details; apply_card_actions decides which meaning applies.
void draw_video_row_buttons(bool select_mode, bool is_checked, const VideoRow& row, CardActions& actions,
                            UiContext& ui) {
  if (select_mode) {
    if (ui::button(ui, is_checked ? "☑" : "☐")) actions.clicked = true;
    return;
  }
  if (row.video_path && ui::button(ui, "▶ Play")) actions.play = true;
  // A resume point of exactly 5.0 seconds gets no button, 5.1 does. The button sets the same flag
  // as Play, so the position itself is not passed on from here.
  if (row.resume_secs && *row.resume_secs > 5.0 &&
      ui::small_button(ui, fmt::format("⏩ {}", format_duration(*row.resume_secs))))
    actions.play = true;
  if (ui::button(ui, "Details")) actions.clicked = true;
  // The click is kept in a variable because hover_text attaches to the last item and so must
  // directly follow the button.
  const bool toggle = ui::button(ui, row.watched ? "✓" : "○");
  ui::hover_text(ui, "Toggle watched");
  if (toggle) actions.watched_clicked = true;
}

// The title and the two rows below it are the three lines card_height allows for; a fourth line
// here needs a change there too.
void draw_video_card_text(const VideoRow& row, bool is_selected, bool show_channel, bool select_mode,
                          bool is_checked, CardActions& actions, UiContext& ui) {
  if (ui::selectable_label(ui, is_selected, row.title,
                           row.watched ? ui::TextColour::Weak : ui::TextColour::Normal))
    actions.clicked = true;
  // Every card is one height (the list clipper needs it): its rows cut rather than wrap.
  ui::begin_horizontal(ui, false);
  draw_video_meta(show_channel, row, ui);
  ui::end_horizontal(ui);
  ui::begin_horizontal(ui, false);
  draw_video_row_buttons(select_mode, is_checked, row, actions, ui);
  ui::end_horizontal(ui);
}

// Paints through the draw list only, over the button already laid out, so it neither moves the
// cursor nor adds an item.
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

void draw_video_card(const VideoRow& row, ImVec2 thumb, float card_scale, const CardState& state,
                     bool show_channel, bool select_mode, CardActions& actions, LibraryApp& app,
                     UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::place_item(ui, thumb);
  if (ImGui::InvisibleButton("##thumbnail", thumb)) actions.clicked = true;
  // This, record_last_item and the rectangle reads below all refer to the last item, so no other
  // widget may come between them and the invisible button.
  if (ui::last_item_double_clicked()) actions.play = true;
  ui::record_last_item(ui, fmt::format("thumbnail [{}]", row.id));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // Decoded at the pixels it covers on screen, not at the largest size a card may take.
  const ImVec2 pixels = ImGui::GetIO().DisplayFramebufferScale;
  // With a framebuffer scale of 2, a thumbnail of 176 by 99 passes 352 by 198 to thumbnail_box.
  const Texture* texture =
      thumbnail_texture(app, ui, row.thumbnail_path, thumbnail_box(thumb.x * pixels.x, thumb.y * pixels.y));
  paint_thumbnail(texture, min, max, card_scale, state, row.watched, ui);
  ui::item_placed(ui, thumb);

  // The right column runs top-down inside the card's row.
  ui::begin_top_down(ui);
  draw_video_card_text(row, state.is_selected, show_channel, select_mode, state.is_checked, actions, ui);
  ui::end_top_down(ui);
  ui::end_horizontal(ui);
}

void apply_card_actions(const VideoRow& row, const CardActions& actions, LibraryApp& app) {
  if (app.select_mode) {
    // erase returns 0 when the id was not checked, and only then is it inserted, which makes a
    // click a toggle.
    if (actions.clicked && app.checked.erase(row.id) == 0) app.checked.insert(row.id);
    if (actions.watched_clicked) toggle_watched(app, row.id);
    return;
  }
  // Play wins over a plain click when both flags are set. A row without a video file is still
  // selected, but nothing is played.
  if (actions.play) {
    if (row.video_path) play_video(app, *row.video_path, row.id);
    app.selected_id = row.id;
  } else if (actions.clicked) {
    app.selected_id = row.id;
  }
  if (actions.watched_clicked) toggle_watched(app, row.id);
}

// Height of a card: the thumbnail or the three lines of the text column, whichever is taller.
float card_height(ImVec2 thumb, UiContext& ui) {
  ImFont* body = ui::font_for(ui, ui::TextStyle::Body);
  // GetFrameHeight depends on the current font, so the body font must be in force while it is
  // read.
  ImGui::PushFont(body);
  const float line = ImGui::GetFrameHeight();
  ImGui::PopFont();
  // With a line of 20 and a spacing of 4 the text needs 68: a thumbnail 99 tall sets the height,
  // one 52 tall leaves it at 68.
  return std::max(thumb.y, line * 3.0f + ImGui::GetStyle().ItemSpacing.y * 2.0f);
}

}  // namespace

// The size is in points, before ui.scale; a card scale of 1.5 gives 264 by 149, as 148.5 rounds
// up.
ImVec2 thumbnail_size(float card_scale) {
  return ImVec2(std::round(176.0f * card_scale), std::round(99.0f * card_scale));
}

// Returns null when there is no path or no usable image, and the caller then paints a placeholder.
// The texture stays owned by the cache.
const Texture* thumbnail_texture(LibraryApp& app, UiContext& ui,
                                 const std::optional<std::filesystem::path>& path, ImageSize box) {
  if (!path) return nullptr;
  const auto cached = app.thumbnails.find(*path);
  // A card drawn larger than its texture was decoded for (the slider grew) loads it again.
  const bool grown = cached && cached->texture != nullptr &&
                     (box.width > cached->box.width || box.height > cached->box.height);
  if (cached && !grown) return cached->texture;
  // With the load allowance spent, another frame is requested and the smaller old texture, if
  // there is one, stands in until then.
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
  // A failed load is stored as an empty entry. Since `grown` needs a texture, that entry is
  // returned as null from then on instead of being decoded again while it stays cached.
  app.thumbnails.store(*path, std::move(texture), box);
  return app.thumbnails.find(*path)->texture;
}

void draw_video_rows(float card_scale, const std::vector<RowRef>& rows, LibraryApp& app, UiContext& ui,
                     bool show_channel) {
  const ImVec2 thumb_points = thumbnail_size(card_scale);
  ImVec2 thumb(thumb_points.x * ui.scale, thumb_points.y * ui.scale);
  // In a narrow list the thumbnail gives way, so the text beside it keeps a readable width.
  const float most =
      ImGui::GetContentRegionAvail().x - (kMinCardTextWidth * ui.scale) - ImGui::GetStyle().ItemSpacing.x;
  // With a scale of 1, 300 available and a spacing of 8, `most` is 92, so a 176 by 99 thumbnail
  // becomes 92 by 52. The width is not cut below 64 scaled points, even if the text then gets less
  // room.
  if (thumb.x > most)
    thumb = ImVec2(std::round(std::max(most, kMinThumbWidth * ui.scale)),
                   std::round(std::max(most, kMinThumbWidth * ui.scale) * thumb.y / thumb.x));
  const float height = card_height(thumb, ui);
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
      // `shown` holds just the clipper's current range, hence the offset from DisplayStart.
      const VideoRow& row = shown[static_cast<std::size_t>(i - clipper.DisplayStart)];
      // Buttons such as Details repeat on every card, so the row index keeps their ids apart.
      const ui::IdScope scope(static_cast<std::size_t>(i));
      // These flags are read from the app as each card is drawn, so a click handled on one card
      // already shows on the cards after it.
      const CardState state{app.selected_id == row.id, app.now_playing_id == row.id,
                            app.checked.contains(row.id)};
      CardActions actions;
      const ImVec2 start = ImGui::GetCursorScreenPos();
      const float right = start.x + ImGui::GetContentRegionAvail().x;
      draw_video_card(row, thumb, card_scale, state, show_channel, app.select_mode, actions, app, ui);
      apply_card_actions(row, actions, app);
      const float line_y = start.y + height + gap;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, line_y), ImVec2(right, line_y),
                                          ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
      // Going back to the start makes the advance independent of what the card drew. Dummy adds
      // height + gap and ImGui one more item spacing, matching the clipper's height + 2 * gap: for
      // 99 and 4, the line lies at 103 and the next card starts at 107.
      ImGui::SetCursorScreenPos(start);
      ImGui::Dummy(ImVec2(0.0f, height + gap));
    }
  }
  clipper.End();
}

}  // namespace qf
