#include "config.hpp"

namespace qf {

PlayerSection default_player_section() { return {"mpv", "firefox"}; }

Config config_with_directory(std::filesystem::path directory) {
  Config config;
  config.backup.directory = std::move(directory);
  return config;
}

Result<Config> load_config(const std::filesystem::path&) { return fail("not built yet"); }

Result<void> save_config(const Config&, const std::filesystem::path&) { return fail("not built yet"); }

}  // namespace qf
