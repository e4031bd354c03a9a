#include "app/panels.hpp"

namespace qf {

void draw_channels_panel(LibraryApp&, UiContext&) {}

}  // namespace qf
