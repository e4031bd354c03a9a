#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/desktop_runner.hpp"
#include "config.hpp"
#include "startup.hpp"
#include "web/web_mode.hpp"

namespace qf {
namespace {

int run_main(std::span<const std::string> args) {
  const ModeChoice choice = choose_mode(args);
  if (choice.mode == Mode::Desktop) return run_desktop_mode();

  std::error_code ec;
  std::filesystem::path base = std::filesystem::current_path(ec);
  if (ec) base = ".";
  auto loaded = load_config(base / "config.toml");
  Config config = loaded ? std::move(*loaded) : config_with_directory(base / "channels");
  if (choice.port_override) config.web.port = *choice.port_override;
  run_web_mode(std::move(config));
}

}  // namespace
}  // namespace qf

int main(int argc, char** argv) {
  // Before anything else, so a write to a closed pipe or socket is an error, not a kill.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return qf::run_main(args);
}
