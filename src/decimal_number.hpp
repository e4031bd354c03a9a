#pragma once

// The size of a number written in decimal, read from its text without converting it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qf {

// The power of ten of the first non-zero digit of an unsigned decimal number in JSON's grammar
// (digits, an optional fraction, an optional exponent): "123" gives 2, "0.05" gives -2, "5e3"
// gives 3. Exponents are clamped to a billion either way. None when every digit is 0.
[[nodiscard]] std::optional<std::int64_t> leading_decimal_place(std::string_view number);

}  // namespace qf
