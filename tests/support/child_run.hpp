#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qf::testing {

// Runs `body` in a forked child and gives back the text it returned; nothing when the body gave
// nothing, the child failed, or (with `as_nobody` while we are root) it could not give its rights
// away first. The child is ended after 20 seconds.
[[nodiscard]] std::optional<std::string> run_in_child(
    bool as_nobody, const std::function<std::optional<std::string>()>& body);

}  // namespace qf::testing
