#pragma once

// Reading a whole small file (configuration, descriptions) into memory.

#include <filesystem>
#include <string>

#include "error.hpp"

namespace qf {

// The bytes of the regular file at `path`; a folder, FIFO or device is refused rather than
// waited on. Errors carry errno's text and code.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path);

// read_whole_file, and the bytes must be valid UTF-8.
[[nodiscard]] Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace qf
