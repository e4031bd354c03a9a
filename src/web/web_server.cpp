#include "web/web_server.hpp"

#include <fmt/core.h>
#include <malloc.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "web/http_session.hpp"

namespace qf {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Each serving thread runs an io_context of its own, and the acceptor hands connections to them in
// turn: a connection's handlers then never pass between threads, and the threads share no queue.
struct WebServer::Impl {
  explicit Impl(std::chrono::steady_clock::duration connection_timeout)
      : contexts(make_contexts(1)),
        acceptor(*contexts.front()),
        pause(*contexts.front()),
        timeout(connection_timeout) {}

  using Context = std::unique_ptr<net::io_context>;
  using Guard = net::executor_work_guard<net::io_context::executor_type>;

  // One thread runs each context (concurrency hint 1), which lets it skip the locking a shared one needs.
  static std::vector<Context> make_contexts(unsigned count) {
    std::vector<Context> made;
    for (unsigned i = 0; i < count; ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
  }

  // One context per serving thread; called before any thread serves.
  void size_for(unsigned threads) {
    while (contexts.size() < std::max(threads, 1u)) contexts.push_back(std::make_unique<net::io_context>(1));
    // Idle contexts keep running until stop(), waiting for the connections they will be given.
    while (guards.size() < contexts.size()) guards.push_back(net::make_work_guard(*contexts[guards.size()]));
  }

  void accept() {
    net::io_context& target = *contexts[next_context++ % contexts.size()];
    acceptor.async_accept(target, [this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        std::make_shared<HttpSession>(std::move(socket), state, timeout)->start();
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

  std::vector<Context> contexts;  // the first one also accepts
  std::vector<Guard> guards;
  std::size_t next_context = 0;  // touched only by the accepting thread
  tcp::acceptor acceptor;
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
  impl_->size_for(threads);
  for (std::size_t i = 1; i < impl_->contexts.size(); ++i) {
    impl_->threads.emplace_back([context = impl_->contexts[i].get()] { Impl::serve(*context); });
  }
  Impl::serve(*impl_->contexts.front());
}

void WebServer::start(unsigned threads) {
  impl_->size_for(threads);
  for (auto& context : impl_->contexts) {
    impl_->threads.emplace_back([context = context.get()] { Impl::serve(*context); });
  }
}

void WebServer::stop() {
  if (!impl_) return;
  for (auto& context : impl_->contexts) context->stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  impl_->threads.clear();
}

void tune_allocator_for_serving() {
  constexpr int kMapThreshold = 32 * 1024 * 1024;  // the largest glibc accepts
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
