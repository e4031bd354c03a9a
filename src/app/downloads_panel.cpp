/*
 * Supplies draw_downloads_panel with an empty body; calling it draws nothing.
 */
#include "app/panels.hpp"

namespace qf {

void draw_downloads_panel(LibraryApp&, UiContext&) {}

}  // namespace qf
