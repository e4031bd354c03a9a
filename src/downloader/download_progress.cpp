#include "downloader/download_progress.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "decimal_number.hpp"
#include "library/unicode_text.hpp"

namespace qf {
namespace {

// For a decimal number too large or too small for a float: true when it is too large.
bool overflows(std::string_view number) {
  const auto place = leading_decimal_place(number);
  return place && *place > 0;
}

// Decimal notation with an optional sign, or the words for infinity and not-a-number.
std::optional<float> parse_float(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, and the n-char-sequence form of NaN is not decimal.
  if (text.empty() || text.front() == '+' || text.front() == '-' ||
      text.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  float value = 0.0f;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = overflows(text) ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<float> parse_download_progress(std::string_view line) {
  constexpr std::string_view kPrefix = "[download]";
  line = trim_start_unicode_space(line);
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line = trim_start_unicode_space(line.substr(kPrefix.size()));
  const auto percent = line.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  const auto number = parse_float(trim_unicode_space(line.substr(0, percent)));
  if (!number) return std::nullopt;
  const float fraction = *number / 100.0f;
  if (std::isnan(fraction)) return fraction;
  return std::clamp(fraction, 0.0f, 1.0f);
}

}  // namespace qf
