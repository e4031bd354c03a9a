#pragma once

// A folder tree made by a test in its own temporary folder, removed afterwards.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace qf::testing {

class TempTree {
 public:
  TempTree() : dir_("qf-library") {}

  [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }

  // Paths are relative to the root and may hold any bytes but "/" and NUL in their names;
  // missing parent folders are made.
  std::filesystem::path file(const std::string& relative, std::string_view contents = {});
  std::filesystem::path dir(const std::string& relative);
  std::filesystem::path link(const std::string& relative, const std::filesystem::path& target);

 private:
  TempDir dir_;
};

// Raw names of a folder's entries in the order the file system lists them.
[[nodiscard]] std::vector<std::string> listing_order(const std::filesystem::path& folder);

}  // namespace qf::testing
