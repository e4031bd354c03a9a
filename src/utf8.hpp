#pragma once

// UTF-8 decoding and encoding, one code point at a time, on ICU's macros.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

// The code point that starts at byte `i` (below text.size()), moving `i` past it. An ill-formed
// sequence gives none and `i` is moved past its maximal subpart: the bytes Unicode's recommended
// practice replaces by one U+FFFD.
[[nodiscard]] std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i);

// The code point at byte `i`, moving `i` past it; an ill-formed sequence gives U+FFFD.
[[nodiscard]] inline char32_t decode_lossy(std::string_view text, std::size_t& i) {
  return next_code_point(text, i).value_or(U'\uFFFD');
}

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF) in UTF-8.
void append_code_point(std::string& out, char32_t code_point);

}  // namespace qf
