#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "error.hpp"

namespace qf {

struct BackupSection {
  // Has no default, so loading fails when a file does not give it.
  std::filesystem::path directory;
  bool operator==(const BackupSection&) const = default;
};

struct PlayerSection {
  std::string command;
  std::string browser;
  bool operator==(const PlayerSection&) const = default;
};

struct UiSection {
  std::string theme = "dark";
  bool operator==(const UiSection&) const = default;
};

struct SchedulerSection {
  bool enabled = false;
  std::uint32_t interval_hours = 24;
  bool operator==(const SchedulerSection&) const = default;
};

struct WebSection {
  std::uint16_t port = 8080;
  bool operator==(const WebSection&) const = default;
};

[[nodiscard]] PlayerSection default_player_section();

struct Config {
  BackupSection backup;
  // The defaults come from a function because PlayerSection has no initial values of its own: one
  // made directly starts with two empty strings.
  PlayerSection player = default_player_section();
  UiSection ui;
  SchedulerSection scheduler;
  WebSection web;
  bool operator==(const Config&) const = default;
};

[[nodiscard]] Config config_with_directory(std::filesystem::path directory);

// The folder the program was started in, or "." when it cannot be asked.
[[nodiscard]] std::filesystem::path working_folder();
// The configuration file of a working folder: its config.toml.
[[nodiscard]] std::filesystem::path config_path_in(const std::filesystem::path& folder);
// What a working folder's configuration is when its file cannot be loaded: the defaults with the
// library in its channels/ folder.
[[nodiscard]] Config fallback_config_in(const std::filesystem::path& folder);
[[nodiscard]] Result<Config> load_config(const std::filesystem::path& path);
[[nodiscard]] Result<void> save_config(const Config& config, const std::filesystem::path& path);

}  // namespace qf
