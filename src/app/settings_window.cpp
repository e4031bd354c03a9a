/*
 * Draws nothing: the body is empty and both arguments are ignored.
 */
#include "app/panels.hpp"

namespace qf {

void draw_settings_window(LibraryApp&, UiContext&) {}

}  // namespace qf
