#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qf {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// Text to show in a warning or an error line: every control character other than a line feed or a
// tab written as an escape ("\0", "\r", "\u{1b}", C1 controls such as "\u{85}" too), so that
// nothing is cut at a NUL or acted on by a terminal. Other bytes stay as they are.
[[nodiscard]] std::string escaped_controls(std::string_view text);

// The byte with an ASCII capital letter lower-cased; every other byte as it is.
[[nodiscard]] constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal once ASCII letters are lower-cased, byte for byte otherwise (as HTTP compares its tokens).
[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// A path's bytes as text, invalid sequences replaced by U+FFFD.
[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace qf
