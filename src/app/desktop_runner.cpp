#include "app/desktop_runner.hpp"

#include <cstdio>

namespace qf {

int run_desktop_mode() {
  std::fputs("desktop mode is not built yet\n", stderr);
  return 2;
}

}  // namespace qf
