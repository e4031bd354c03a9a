#include "web/web_server.hpp"

#include <fmt/core.h>
#include <malloc.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "fatal.hpp"
#include "web/handlers.hpp"
#include "web/http_session.hpp"

namespace qf {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A fixed send buffer per connection. The system's own grows to megabytes on a fast link, and then a
// few connections take a large answer's bytes turn after turn while others wait: with 32 clients of
// an 18 MB library, one answer in a hundred took five times longer than nginx's slowest.
constexpr int kSendBufferBytes = 512 * 1024;

// Each serving thread runs an io_context of its own, so that no two threads contend for one
// queue of handlers; the accepting thread hands each new connection to the next context in turn,
// and a connection's socket, timer and buffers then see one handler at a time without a strand.
// What would block a serving thread for long (a rescan's folder walk, a database that another
// process holds locked) runs on the work threads instead.
struct ServingContext {
  net::io_context io{1};
  // Keeps the thread serving until stop(), even while nothing is pending.
  net::executor_work_guard<net::io_context::executor_type> guard{net::make_work_guard(io)};
};

struct WebServer::Impl {
  explicit Impl(std::chrono::steady_clock::duration connection_timeout)
      : acceptor(contexts.front()->io), pause(contexts.front()->io), timeout(connection_timeout) {}

  // Before any thread serves: the contexts are read by the accepting thread alone afterwards.
  void add_contexts(unsigned threads) {
    while (contexts.size() < std::max(threads, 1u)) contexts.push_back(std::make_unique<ServingContext>());
  }

  void accept() {
    net::io_context& target = contexts[next_context]->io;
    next_context = (next_context + 1) % contexts.size();
    acceptor.async_accept(target, [this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        // A failure leaves the system's buffer, which only costs fairness.
        boost::system::error_code ignored;
        socket.set_option(net::socket_base::send_buffer_size(kSendBufferBytes), ignored);
        std::make_shared<HttpSession>(std::move(socket), state, work, timeout)->start();
        return accept();
      }
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      // Failures of that one connection are skipped; others (no descriptors left) pause accepting.
      if (ec == net::error::connection_refused || ec == net::error::connection_aborted ||
          ec == net::error::connection_reset) {
        return accept();
      }
      pause.expires_after(std::chrono::seconds(1));
      pause.async_wait([this](boost::system::error_code wait_ec) {
        if (!wait_ec) accept();
      });
    });
  }

  static void serve(net::io_context& io) {
    // A fault escaping one connection's handler must not stop the others.
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "connection error: %s\n", e.what());
      }
    }
  }

  void spawn() {
    for (std::size_t i = 0; i < contexts.size(); ++i) {
      threads.emplace_back([io = &contexts[i]->io] { serve(*io); });
    }
  }

  std::vector<std::unique_ptr<ServingContext>> contexts = [] {
    std::vector<std::unique_ptr<ServingContext>> first;
    first.push_back(std::make_unique<ServingContext>());
    return first;
  }();
  std::size_t next_context = 0;
  // Declared after the contexts, so that its threads have ended before the connections they answer go.
  WorkQueue work{run_toggles};
  tcp::acceptor acceptor;  // its handlers run one at a time: only one accept is ever pending
  net::steady_timer pause;
  std::chrono::steady_clock::duration timeout;
  std::shared_ptr<WebState> state;
  std::vector<std::thread> threads;
};

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebServer::~WebServer() { stop(); }

Result<std::unique_ptr<WebServer>> WebServer::create(std::chrono::steady_clock::duration timeout) {
  try {
    return std::unique_ptr<WebServer>(new WebServer(std::make_unique<Impl>(timeout)));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<std::uint16_t> WebServer::listen(std::shared_ptr<WebState> state, std::uint16_t port) {
  impl_->state = std::move(state);
  const tcp::endpoint endpoint(net::ip::address_v4::any(), port);
  boost::system::error_code ec;
  auto& acceptor = impl_->acceptor;
  auto failed = [&ec, &acceptor]() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return fail(fmt::format("{} (os error {})", ec.message(), ec.value()), ec.value());
  };
  if (acceptor.open(endpoint.protocol(), ec)) return failed();
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec)) return failed();
  if (acceptor.bind(endpoint, ec)) return failed();
  if (acceptor.listen(net::socket_base::max_listen_connections, ec)) return failed();
  const auto bound = acceptor.local_endpoint(ec);
  if (ec) return failed();
  return bound.port();
}

void WebServer::run(unsigned threads) {
  start(threads);
  for (auto& thread : impl_->threads) thread.join();
}

void WebServer::start(unsigned threads) {
  impl_->add_contexts(threads);
  impl_->accept();
  impl_->spawn();
}

void WebServer::stop() {
  if (!impl_) return;
  for (auto& context : impl_->contexts) context->io.stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  impl_->threads.clear();
  impl_->work.stop();
}

void tune_allocator_for_serving() {
  // The largest glibc accepts: a document reuses the heap pages its predecessor left instead of
  // faulting in a fresh mapping for every re-render, which made it 2.5x slower at 100,000 videos.
  constexpr int kMapThreshold = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, 2 * kMapThreshold);
  // One heap per thread kept each thread's share of freed documents and libraries apart: resident
  // memory climbed by half over 100 rescans at 100,000 videos. Four heaps keep it flat and still
  // spare the serving threads most waits for one another's allocations.
  constexpr int kArenas = 4;
  mallopt(M_ARENA_MAX, kArenas);
}

unsigned default_worker_count() { return std::max(std::thread::hardware_concurrency(), 1u); }

void bind_failure_panic(std::uint16_t port, const Error& error) {
  exit_on_fatal_error(fmt::format("Cannot bind to port {}: {}", port, error.text));
}

void run_web_server(WebServer& server, Config config, unsigned threads) {
  auto state = build_web_state(config);
  const std::uint16_t configured = config.web.port;
  auto bound = server.listen(std::move(state), configured);
  if (!bound) bind_failure_panic(configured, bound.error());
  // The port actually bound, so that port 0 shows the one the system picked.
  std::fputs(fmt::format("quillfern web UI: http://localhost:{}\n", *bound).c_str(), stdout);
  std::fflush(stdout);
  server.run(threads);
}

}  // namespace qf
