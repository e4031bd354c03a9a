/*
 * Turns raw numbers into short display texts; format_duration goes through whole_seconds, so its
 * integer arithmetic never meets a NaN, negative or out-of-range value.
 */
#include "app/formatting.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace qf {

std::uint64_t whole_seconds(double seconds) {
  // The negated comparison also catches NaN, which compares false with everything.
  if (!(seconds > 0.0)) return 0;
  // The literal is 2^64; casting it or anything larger would be undefined.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

std::string format_duration(double seconds) {
  const std::uint64_t s = whole_seconds(seconds);
  // 3725 seconds gives 1, 125 / 60 = 2 and 5: "1:02:05".
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string format_size(std::uint64_t bytes) {
  const auto x = static_cast<double>(bytes);
  if (bytes >= (std::uint64_t{1} << 30)) return fmt::format("{:.1f} GB", x / 1073741824.0);
  if (bytes >= (std::uint64_t{1} << 20)) return fmt::format("{:.0f} MB", x / 1048576.0);
  return fmt::format("{:.0f} KB", x / 1024.0);
}

std::string format_count_short(std::uint64_t count) {
  if (count < 1000) return fmt::format("{}", count);
  if (count < 1000000) return fmt::format("{:.1f}K", static_cast<double>(count) / 1000.0);
  return fmt::format("{:.1f}M", static_cast<double>(count) / 1000000.0);
}

}  // namespace qf
