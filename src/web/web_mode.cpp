/*
 * Starts the web server from a configuration and ends the process with status 101 when the start
 * fails or serving stops, so control never returns to the caller.
 */
#include "web/web_mode.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "web/web_server.hpp"

namespace qf {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fputs((message + "\n").c_str(), stderr);
  std::exit(101);
}

}  // namespace

void run_web_mode(Config config) {
  tune_allocator_for_serving();
  auto server = WebServer::create();
  if (!server) fatal(fmt::format("Failed building the Runtime: {}", server.error().text));
  try {
    run_web_server(**server, std::move(config), default_worker_count());
  } catch (const std::exception& e) {
    fatal(fmt::format("server error: {}", e.what()));
  }
  // run_web_server can return, and falling off the end of a noreturn function would be undefined
  // behaviour.
  fatal("server error: serving stopped");
}

}  // namespace qf
