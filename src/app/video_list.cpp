#include "app/panels.hpp"

namespace qf {

void draw_video_list(LibraryApp&, UiContext&) {}

}  // namespace qf
