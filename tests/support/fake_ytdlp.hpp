#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qf::testing {

// A shell script named yt-dlp first on PATH for as long as this lives: it records its arguments,
// then runs `body`.
class FakeYtDlp {
 public:
  explicit FakeYtDlp(const std::string& body);
  // Every recorded call's arguments, in no particular order.
  [[nodiscard]] std::vector<std::vector<std::string>> calls() const;

 private:
  TempDir dir_;
  std::optional<ScopedEnv> path_;
};

}  // namespace qf::testing
