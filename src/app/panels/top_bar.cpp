#include "app/panels/top_bar.hpp"

#include "app/actions.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/widgets.hpp"
#include "text.hpp"

namespace qf {

namespace {

constexpr float kSliderWidth = 100.0f;
constexpr float kStatusMinWidth = 120.0f;

void draw_status_label(const std::string& status, UiContext& ui) {
  ui::label(ui, status, ui::TextStyle::Body, ui::TextColour::Weak);
}

void draw_top_bar(LibraryApp& app, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::heading(ui, "quillfern");
  ui::separator(ui);
  ui::label(ui, "🔍");
  ui::text_field(ui, "filter", app.filter, "filter by title or id", 200.0f);
  if (!app.filter.empty()) {
    const bool clear = ui::button(ui, "✖");
    ui::hover_text(ui, "clear");
    if (clear) app.filter.clear();
  }
  ui::separator(ui);
  ui::label(ui, "Size:");
  ui::slider_stepped(ui, "card_scale", app.card_scale, 0.5f, 2.0f, 0.1f, kSliderWidth);
  ui::separator(ui);
  if (ui::button(ui, "⟳ Rescan")) rescan_library(app);
  if (ui::selectable_label(ui, app.show_downloads, app.show_downloads ? "⬇ Downloads ▸" : "⬇ Downloads"))
    app.show_downloads = !app.show_downloads;
  if (ui::selectable_label(ui, app.show_settings, "⚙ Settings")) {
    app.show_settings = !app.show_settings;
    // Opening starts from the directory in use, dropping an edit that was never applied.
    if (app.show_settings) app.settings_dir_text = path_text(app.library_root);
  }
  // The status yields to the controls: it is cut to the rest of the row, or takes a line of its own.
  ui::begin_right_to_left(ui, kStatusMinWidth);
  draw_status_label(app.status, ui);
  ui::end_right_to_left(ui);
  ui::end_horizontal(ui);
}

}  // namespace

void draw_top_panel(LibraryApp& app, UiContext& ui) {
  ui::space(ui, 2.0f);
  draw_top_bar(app, ui);
  ui::space(ui, 2.0f);
}

}  // namespace qf
