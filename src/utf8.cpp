#include "utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace qf {

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

void append_code_point(std::string& out, char32_t code_point) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, code_point);
  out.append(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace qf
