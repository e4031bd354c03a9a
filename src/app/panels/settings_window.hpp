#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

void draw_settings_window(LibraryApp& app, UiContext& ui);

// Whether two paths name the same components: repeated separators, a trailing
// separator and "." components other than a leading one make no difference.
[[nodiscard]] bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// What the closed drop-down lists show: the label of the stored key; an unknown
// browser as it is, an unknown theme as "Dark".
[[nodiscard]] std::string browser_combo_text(std::string_view key);
[[nodiscard]] std::string theme_combo_text(std::string_view key);

}  // namespace qf
