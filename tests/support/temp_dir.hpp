#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qf::testing {

// A fresh folder under the system's temporary folder, removed with everything in it, also the
// folders a test made unreadable.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "qf-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qf::testing
