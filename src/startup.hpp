#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

enum class Mode { Desktop, Web };

struct ModeChoice {
  Mode mode = Mode::Desktop;
  // Web mode only: the port given right after the first "--web", if it parses.
  std::optional<std::uint16_t> port_override;
  bool operator==(const ModeChoice&) const = default;
};

// "+"? digits, 0..65535, nothing else.
[[nodiscard]] std::optional<std::uint16_t> parse_port_argument(std::string_view text);

// The mode from the whole argument list, program name included.
[[nodiscard]] ModeChoice choose_mode(std::span<const std::string> args);

// The process's arguments as text, invalid UTF-8 sequences replaced by U+FFFD.
[[nodiscard]] std::vector<std::string> collect_arguments(int argc, const char* const* argv);

}  // namespace qf
