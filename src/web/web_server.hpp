#pragma once

// The listening side of the web mode: the runtime, the accept loop and the start-up steps.

#include <chrono>
#include <cstdint>
#include <memory>

#include "config.hpp"
#include "error.hpp"
#include "web/web_state.hpp"

namespace qf {

// How long a connection may take to send a request, or to take its answer, before it is closed.
inline constexpr std::chrono::seconds kConnectionTimeout{30};

class WebServer {
 public:
  // The runtime; fails when it cannot be built (no descriptors left for its event queue).
  [[nodiscard]] static Result<std::unique_ptr<WebServer>> create(
      std::chrono::steady_clock::duration timeout = kConnectionTimeout);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 0.0.0.0 on `port` (0 for one the system picks); the port bound, or the system's error text.
  [[nodiscard]] Result<std::uint16_t> listen(std::shared_ptr<WebState> state, std::uint16_t port);

  // Serves on `threads` threads of its own until stop(), the calling one waiting for them.
  void run(unsigned threads);
  // Serves on `threads` threads of its own and returns at once.
  void start(unsigned threads);
  // Stops serving and joins the threads that start() made.
  void stop();

 private:
  struct Impl;
  explicit WebServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Library documents (tens of MB, written after every rescan) come from the heaps and are not mapped
// per document; fixed values, so the heaps keep room for the next one without growing the threshold
// on their own; a few heaps shared by all threads. A rescan gives the rest back with malloc_trim.
// Call before any thread starts.
void tune_allocator_for_serving();

// One thread per core, at least one.
[[nodiscard]] unsigned default_worker_count();

// Ends the process: "Cannot bind to port {}: {}" on standard error, exit status 101.
[[noreturn]] void bind_failure_panic(std::uint16_t port, const Error& error);

// The start-up steps in their order, then serving on `threads` threads; returns only if serving stops.
void run_web_server(WebServer& server, Config config, unsigned threads);

}  // namespace qf
