#include "startup.hpp"

#include <cstddef>

#include "text.hpp"

namespace qf {

std::optional<std::uint16_t> parse_port_argument(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the next step computes at most 65535 * 10 + 9 and cannot
    // overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

ModeChoice choose_mode(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--web") {
      ModeChoice choice{Mode::Web, std::nullopt};
      if (i + 1 < args.size()) choice.port_override = parse_port_argument(args[i + 1]);
      return choice;
    }
  }
  return {};
}

std::vector<std::string> collect_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.push_back(lossy_utf8(argv[i]));
  return args;
}

}  // namespace qf
