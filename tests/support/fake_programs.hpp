#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qf::testing {

// Shell scripts first on PATH for as long as this lives. Each one records the arguments of every
// call, then runs its body.
class FakePrograms {
 public:
  // Programs that exit with `exit_code`; gated ones first wait (up to a minute) until open_gate().
  explicit FakePrograms(const std::vector<std::string>& names, int exit_code = 0, bool gated = false);
  // One program that runs the shell text `body`.
  FakePrograms(const std::string& name, const std::string& body);

  // PATH holding only the fake folder, so any other program is missing.
  void only_these();
  // Lets gated programs that wait, and those yet to start, run to their end.
  void open_gate() const;
  // Every recorded call's arguments, in no particular order.
  [[nodiscard]] std::vector<std::vector<std::string>> calls(const std::string& name) const;
  // The arguments of every call so far, one after another, waiting (bounded) until there is one.
  [[nodiscard]] std::vector<std::string> wait_for_log(
      const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // The folder on PATH that holds the programs.
  [[nodiscard]] std::filesystem::path dir() const { return dir_.path() / "bin"; }

 private:
  void add(const std::string& name, const std::string& body);

  TempDir dir_;
  std::optional<ScopedEnv> path_;
};

}  // namespace qf::testing
