#pragma once

#include "config.hpp"

namespace qf {

// Serves the library over HTTP until the process is killed.
[[noreturn]] void run_web_mode(Config config);

}  // namespace qf
