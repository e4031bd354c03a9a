#include <csignal>
#include <filesystem>
#include <utility>

#include "app/window/desktop_runner.hpp"
#include "config.hpp"
#include "startup.hpp"
#include "web/web_mode.hpp"

namespace qf {
namespace {

// The configuration from config.toml in the working folder, or the defaults, with the port given
// after "--web" in place of the configured one.
Config web_mode_config(const ModeChoice& choice) {
  const std::filesystem::path base = working_folder();
  auto loaded = load_config(config_path_in(base));
  Config config = loaded ? std::move(*loaded) : fallback_config_in(base);
  if (choice.port_override) config.web.port = *choice.port_override;
  return config;
}

}  // namespace
}  // namespace qf

int main(int argc, char** argv) {
  // Before anything else, so a write to a closed pipe or socket is an error, not a kill.
  std::signal(SIGPIPE, SIG_IGN);
  // The argument list is gone before either mode takes over.
  const qf::ModeChoice choice = qf::choose_mode(qf::collect_arguments(argc, argv));
  if (choice.mode == qf::Mode::Desktop) return qf::run_desktop_mode();
  qf::run_web_mode(qf::web_mode_config(choice));
}
