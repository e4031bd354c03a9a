#include "web/web_mode.hpp"

#include <cstdio>
#include <cstdlib>

namespace qf {

void run_web_mode(Config) {
  std::fputs("web mode is not built yet\n", stderr);
  std::exit(2);
}

}  // namespace qf
