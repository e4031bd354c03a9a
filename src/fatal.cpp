/*
 * Ends the process through std::exit, so static destructors still run but callers' locals are not
 * destroyed.
 */
#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace qf {

void exit_on_fatal_error(std::string_view message) {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::exit(101);
}

}  // namespace qf
