/*
 * Drives a connection as a chain of asynchronous steps, where each completion handler starts the
 * next: head, routing, a body if one is pending, the route's handler, the answer, then another
 * head or a lingering close. Pending operations, the timer wait and unanswered replies each hold a
 * shared_ptr to the session, which keeps it alive between steps.
 */
#pragma once

// One HTTP/1 connection: reads requests in order, answers each, then reads the next.

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "web/answer_body.hpp"
#include "web/http_answer.hpp"
#include "web/router.hpp"
#include "web/web_state.hpp"
#include "web/work_queue.hpp"

namespace qf {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<WebState> state, WorkQueue& work,
              std::chrono::steady_clock::duration timeout);
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Needs a shared_ptr to own the session already, because shared_from_this() is called here.
  void start();

 private:
  struct PendingAnswer;

  void do_read();
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void start_body(bool expects_continue);
  void on_continue_sent(boost::beast::error_code ec, std::size_t bytes);
  void do_read_body();
  void on_read_body(boost::beast::error_code ec, std::size_t bytes);
  void route_request();
  // `may_keep_alive` is false when body bytes stay unread, since they would otherwise be parsed as
  // the next request.
  void call_handler(bool may_keep_alive, std::string body = {});
  void answer(HttpAnswer answer, bool may_keep_alive);
  void on_write(bool close, boost::beast::error_code ec, std::size_t bytes);
  void linger_close();
  void on_drain(boost::beast::error_code ec, std::size_t bytes);
  void close_now();
  void expires_after(std::chrono::steady_clock::duration time);
  void no_deadline();
  void wait_for_deadline();
  void on_deadline(boost::beast::error_code ec);

  boost::asio::ip::tcp::socket socket_;
  // One wait per deadline period, not one per operation: requests only move `deadline_`, and the
  // timer, when it fires early, waits again for the rest.
  boost::asio::steady_timer timer_;
  // time_point::max() while a handler works, so a slow answer does not time out.
  std::chrono::steady_clock::time_point deadline_;
  bool timer_waiting_ = false;
  // Kept across requests: it may already hold the start of the next one.
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<WebState> state_;
  WorkQueue& work_;
  std::chrono::steady_clock::duration timeout_;

  // Moved into `body_parser_` by start_body(), so what later steps need from the head is stored in
  // members first.
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> header_parser_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> body_parser_;
  boost::beast::http::response<boost::beast::http::empty_body> continue_;
  boost::beast::http::response<AnswerBody> response_;
  // Refers to `response_`, so it is reset before that is replaced.
  std::optional<boost::beast::http::response_serializer<AnswerBody>> serializer_;

  RouteMatch match_;
  BodyPolicy body_policy_ = BodyPolicy::Drop;
  unsigned version_ = 11;
  bool head_ = false;
  bool client_keep_alive_ = false;
  std::size_t drained_ = 0;
  std::array<char, 8192> drain_buffer_{};
};

}  // namespace qf
