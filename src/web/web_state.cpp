#include "web/web_state.hpp"

#include <system_error>

#include "library/library.hpp"

namespace qf {

std::shared_ptr<WebState> build_web_state(const Config& config) {
  auto state = std::make_shared<WebState>();
  const std::filesystem::path& dir = config.backup.directory;
  // A folder that cannot be made simply scans as empty.
  create_library_root(dir);
  state->db_path = dir / "quillfern.db";
  state->library_root = dir;
  state->library = scan_library(dir);
  if (auto db = open_database(state->db_path)) {
    if (auto ids = load_watched_ids(*db)) state->watched = std::move(*ids);
  }
  state->downloader.root = dir;
  state->downloader.cookie_browser = config.player.browser;
  return state;
}

}  // namespace qf
