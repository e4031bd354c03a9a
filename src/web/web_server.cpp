#include "web/web_server.hpp"

#include <fmt/core.h>
#include <malloc.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "web/http_session.hpp"

namespace qf {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// All serving threads run one io_context; what would block one of them for long (a rescan's folder
// walk, a database that another process holds locked) runs on the work thread instead.
// Each connection runs on a strand of its own: its socket, timer and buffers see one handler at a time.
// A fixed send buffer per connection. The system's own grows to megabytes on a fast link, and then a
// few connections take a large answer's bytes turn after turn while others wait: with 32 clients of
// an 18 MB library, one answer in a hundred took five times longer than nginx's slowest.
constexpr int kSendBufferBytes = 512 * 1024;

struct WebServer::Impl {
  explicit Impl(std::chrono::steady_clock::duration connection_timeout)
      : acceptor(io), pause(io), timeout(connection_timeout) {}

  void accept() {
    acceptor.async_accept(net::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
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

  void serve() {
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

  net::io_context io;
  // Declared after `io`, so that its thread has ended before the connections it answers go.
  WorkQueue work;
  // Keeps the threads serving until stop(), even while nothing is pending.
  net::executor_work_guard<net::io_context::executor_type> guard{net::make_work_guard(io)};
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
  impl_->accept();
  return bound.port();
}

void WebServer::run(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) impl_->threads.emplace_back([impl = impl_.get()] { impl->serve(); });
  impl_->serve();
}

void WebServer::start(unsigned threads) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] { impl->serve(); });
  }
}

void WebServer::stop() {
  if (!impl_) return;
  impl_->io.stop();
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
}

unsigned default_worker_count() { return std::max(std::thread::hardware_concurrency(), 1u); }

void bind_failure_panic(std::uint16_t port, const Error& error) {
  std::fflush(stdout);
  std::fputs(fmt::format("Cannot bind to port {}: {}\n", port, error.text).c_str(), stderr);
  std::exit(101);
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
