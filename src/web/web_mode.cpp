/*
 * Prepares the allocator, then creates and runs the server, turning a failed creation, a standard
 * exception or a plain return into a fatal exit.
 */
#include "web/web_mode.hpp"

#include <fmt/core.h>

#include <exception>
#include <utility>

#include "fatal.hpp"
#include "web/web_server.hpp"

namespace qf {

void run_web_mode(Config config) {
  tune_allocator_for_serving();
  auto server = WebServer::create();
  if (!server) exit_on_fatal_error(fmt::format("Failed building the Runtime: {}", server.error().text));
  try {
    run_web_server(**server, std::move(config), default_worker_count());
  } catch (const std::exception& e) {
    exit_on_fatal_error(fmt::format("server error: {}", e.what()));
  }
  // Reached when run_web_server returns normally; a [[noreturn]] function must not fall off its
  // end.
  exit_on_fatal_error("server error: serving stopped");
}

}  // namespace qf
