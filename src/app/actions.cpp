#include "app/actions.hpp"

namespace qf {

void toggle_watched(LibraryApp&, const std::string&) {}
void mark_checked_watched(LibraryApp&, bool) {}
void rescan_library(LibraryApp&) {}
void play_video(LibraryApp&, const std::filesystem::path&, std::string) {}
std::string file_display_name(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace qf
