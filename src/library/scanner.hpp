#pragma once

// Reading the library folder into the model.

#include <filesystem>
#include <vector>

#include "library/model.hpp"

namespace qf {

// A root holding a NUL names no folder and gives an empty library.
[[nodiscard]] std::vector<Channel> scan_library(const std::filesystem::path& root);

// Makes the library root with its missing parents; failures are left to the scan to find. A root
// holding a NUL is left alone: cut at it, it would name another folder.
void create_library_root(const std::filesystem::path& root) noexcept;

}  // namespace qf
