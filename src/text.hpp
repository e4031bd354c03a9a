#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qf {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// A path's bytes as text, invalid sequences replaced by U+FFFD.
[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace qf
