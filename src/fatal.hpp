#pragma once

// Ending the program on a failure it cannot go on from.

#include <string_view>

namespace qf {

// Writes `message` and a line break to stderr (after what stdout holds) and exits with 101.
[[noreturn]] void exit_on_fatal_error(std::string_view message);

}  // namespace qf
