/*
 * Supplies draw_details_panel with an empty body; calling it draws nothing.
 */
#include "app/panels.hpp"

namespace qf {

void draw_details_panel(LibraryApp&, UiContext&, const VideoDetails&, const std::string&, std::optional<double>,
                        bool) {}

}  // namespace qf
