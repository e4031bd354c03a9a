/*
 * Works out a number's magnitude from where its point and first non-zero digit stand, then adds
 * the exponent.
 */
#include "decimal_number.hpp"

#include <algorithm>

namespace qf {

std::optional<std::int64_t> leading_decimal_place(std::string_view number) {
  const auto e = number.find_first_of("eE");
  const auto mantissa = number.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    auto digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // Clamping after each digit keeps a very long exponent from overflowing.
    for (char d : digits) exponent = std::min<std::int64_t>(exponent * 10 + (d - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  // Without a point, npos becomes the mantissa's length.
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return std::nullopt;
  // "123" has point 3 and first 0, giving 2; "0.05" has point 1 and first 3, giving -2.
  const auto place = first < point ? static_cast<std::int64_t>(point - first) - 1
                                   : -static_cast<std::int64_t>(first - point);
  return place + exponent;
}

}  // namespace qf
