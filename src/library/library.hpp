#pragma once

// The library core's headers in one, for the benchmarks that still include it; the program and
// the tests include the header of each part.

#include "library/channel_walk.hpp"  // IWYU pragma: export
#include "library/file_names.hpp"    // IWYU pragma: export
#include "library/name_order.hpp"    // IWYU pragma: export
#include "library/scanner.hpp"       // IWYU pragma: export
#include "library/unicode_text.hpp"  // IWYU pragma: export
