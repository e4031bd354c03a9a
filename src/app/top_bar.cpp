#include "app/panels.hpp"

namespace qf {

void draw_top_panel(LibraryApp&, UiContext&) {}

}  // namespace qf
