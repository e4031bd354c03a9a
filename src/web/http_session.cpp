#include "web/http_session.hpp"

#include <fmt/core.h>

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "web/body_reader.hpp"
#include "web/router.hpp"

namespace qf {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// After an answer that ends the connection, what the client still sends is read and dropped for a
// while, so that closing does not reset the connection before the client has read the answer.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

Method method_of(http::verb verb) {
  switch (verb) {
    case http::verb::get:
      return Method::Get;
    case http::verb::head:
      return Method::Head;
    case http::verb::post:
      return Method::Post;
    default:
      return Method::Other;
  }
}

// A fault of the bytes the client sent, as opposed to the connection ending or breaking.
bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::short_read;
}

// The refusal of a request whose head the parser gave up on; nothing for an ended or broken
// connection, which has no one left to tell.
std::optional<HttpAnswer> parse_refusal(const beast::error_code& ec, const http::request_header<>& partial) {
  if (!is_parse_error(ec)) return std::nullopt;
  if (ec == http::error::header_limit) return text_answer(431, "Request header fields too large");
  // The parser stops at the second of two framing headers; the first already stands in `partial`.
  const bool has_length = partial.count(http::field::content_length) != 0;
  const bool has_coding = partial.count(http::field::transfer_encoding) != 0;
  if ((ec == http::error::bad_transfer_encoding && has_length) ||
      (ec == http::error::bad_content_length && has_coding)) {
    return text_answer(400, "Transfer-Encoding together with Content-Length");
  }
  if (ec == http::error::bad_transfer_encoding) {
    return text_answer(400, "Transfer-Encoding other than a final chunked");
  }
  if (ec == http::error::multiple_content_length) return text_answer(400, "Differing Content-Length values");
  return text_answer(400, fmt::format("Malformed request: {}", ec.message()));
}

// The refusal of a parsed head whose body length or target host cannot be trusted: a proxy in
// front might frame it otherwise.
std::optional<HttpAnswer> framing_refusal(const http::request_parser<http::empty_body>& parser) {
  const auto& request = parser.get();
  const auto hosts = request.count(http::field::host);
  if (hosts == 0 && request.version() >= 11) return text_answer(400, "Missing Host header");
  if (hosts > 1) return text_answer(400, "More than one Host header");
  if (request.count(http::field::transfer_encoding) == 0) return std::nullopt;
  if (request.count(http::field::content_length) != 0) {
    return text_answer(400, "Transfer-Encoding together with Content-Length");
  }
  if (!parser.chunked()) return text_answer(400, "Transfer-Encoding other than a final chunked");
  for (auto [field, end] = request.equal_range(http::field::transfer_encoding); field != end; ++field) {
    for (const auto coding : http::token_list(field->value())) {
      if (!beast::iequals(coding, "chunked")) {
        return text_answer(501, fmt::format("Transfer coding not implemented: {}",
                                            std::string_view(coding.data(), coding.size())));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, std::shared_ptr<WebState> state, WorkQueue& work,
                         std::chrono::steady_clock::duration timeout)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      state_(std::move(state)),
      work_(work),
      timeout_(timeout) {}

void HttpSession::start() {
  net::dispatch(socket_.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::do_read() {
  header_parser_.emplace();
  // The body, when one is read, is bounded by the parser it is read with.
  header_parser_->body_limit(boost::none);
  body_parser_.reset();
  expires_after(timeout_);
  http::async_read_header(socket_, buffer_, *header_parser_,
                          beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  try {
    if (ec) {
      // A timeout or a broken connection ends it at once; a malformed head is told why first.
      auto refusal = parse_refusal(ec, header_parser_->get());
      if (!refusal) return close_now();
      version_ = 11;
      head_ = false;
      client_keep_alive_ = false;
      return answer(std::move(*refusal), false);
    }
    const auto& request = header_parser_->get();
    version_ = request.version();
    head_ = request.method() == http::verb::head;
    // An HTTP/1.0 message with a Transfer-Encoding is framed unreliably: answered, then closed.
    client_keep_alive_ =
        request.keep_alive() && (version_ >= 11 || request.count(http::field::transfer_encoding) == 0);
    if (auto refusal = framing_refusal(*header_parser_)) return answer(std::move(*refusal), false);
    route_request();
  } catch (const std::exception&) {
    close_now();
  }
}

void HttpSession::route_request() {
  const auto& request = header_parser_->get();
  match_ = match_route(method_of(request.method()), request.target());
  body_policy_ = match_.outcome == RouteMatch::Outcome::Found ? route(match_.route).body : BodyPolicy::Drop;
  const bool body_pending = !header_parser_->is_done();
  const auto length = header_parser_->content_length();
  const bool too_long = length && *length > kDownloadBodyLimit;
  if (body_policy_ == BodyPolicy::Json) {
    std::optional<std::string_view> content_type;
    if (const auto it = request.find(http::field::content_type); it != request.end()) {
      content_type = std::string_view(it->value().data(), it->value().size());
    }
    if (!is_json_content_type(content_type)) {
      return answer(text_answer(415, std::string(kUnsupportedMediaText)), !body_pending);
    }
    if (too_long) return answer(text_answer(413, std::string(kBodyTooLargeText)), false);
  }
  if (!body_pending) return call_handler(true);
  // A dropped body is read only to find the next request; an oversized one ends the connection instead.
  if (too_long) return call_handler(false);
  start_body(beast::iequals(request[http::field::expect], "100-continue"));
}

void HttpSession::start_body(bool expects_continue) {
  body_parser_.emplace(std::move(*header_parser_));
  body_parser_->body_limit(kDownloadBodyLimit);
  if (expects_continue && version_ >= 11) {
    continue_ = {http::status::continue_, version_};
    expires_after(timeout_);
    return http::async_write(socket_, continue_,
                             beast::bind_front_handler(&HttpSession::on_continue_sent, shared_from_this()));
  }
  do_read_body();
}

void HttpSession::on_continue_sent(beast::error_code ec, std::size_t) {
  if (ec) return close_now();
  do_read_body();
}

void HttpSession::do_read_body() {
  expires_after(timeout_);
  http::async_read(socket_, buffer_, *body_parser_,
                   beast::bind_front_handler(&HttpSession::on_read_body, shared_from_this()));
}

void HttpSession::on_read_body(beast::error_code ec, std::size_t) {
  try {
    if (body_policy_ == BodyPolicy::Drop) {
      // A chunked body that breaks its framing leaves no way to find the next request.
      if (ec == http::error::body_limit || !ec) return call_handler(!ec);
      if (is_parse_error(ec)) {
        return answer(text_answer(400, fmt::format("Malformed request: {}", ec.message())), false);
      }
      return close_now();
    }
    if (ec == http::error::body_limit) return answer(text_answer(413, std::string(kBodyTooLargeText)), false);
    if (ec) {
      auto rejection = body_read_failure(ec.message());
      return answer(text_answer(rejection.status, std::move(rejection.text)), false);
    }
    call_handler(true, std::move(body_parser_->get().body()));
  } catch (const std::exception&) {
    close_now();
  }
}

// The answer a handler owes its connection. When every copy of the reply is gone unanswered (the
// handler's work failed), the connection is closed instead.
struct HttpSession::PendingAnswer {
  std::shared_ptr<HttpSession> session;
  bool may_keep_alive = true;
  bool answered = false;

  PendingAnswer(std::shared_ptr<HttpSession> owner, bool keep_alive)
      : session(std::move(owner)), may_keep_alive(keep_alive) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  void give(HttpAnswer answer) {
    answered = true;
    // At once when called on the connection's strand, else queued to it.
    net::dispatch(session->socket_.get_executor(),
                  [self = session, keep = may_keep_alive, answer = std::move(answer)]() mutable {
                    self->answer(std::move(answer), keep);
                  });
  }

  ~PendingAnswer() {
    if (answered) return;
    try {
      net::dispatch(session->socket_.get_executor(), [self = session] { self->close_now(); });
    } catch (const std::exception&) {
      // Nothing left to close it with; the connection goes when the server does.
    }
  }
};

void HttpSession::call_handler(bool may_keep_alive, std::string body) {
  if (match_.outcome != RouteMatch::Outcome::Found) return answer(routing_answer(match_), may_keep_alive);
  // The handler may answer later from the work thread; until then the connection waits for it.
  no_deadline();
  auto pending = std::make_shared<PendingAnswer>(shared_from_this(), may_keep_alive);
  Reply reply = [pending](HttpAnswer answer) { pending->give(std::move(answer)); };
  route(match_.route)
      .handler(RouteCall{state_, work_, std::move(match_.id), std::move(body), std::move(reply)});
}

void HttpSession::answer(HttpAnswer answer, bool may_keep_alive) {
  const bool keep_alive = client_keep_alive_ && may_keep_alive;
  response_ = {};
  response_.version(version_);
  response_.result(answer.status);
  if (!answer.content_type.empty()) {
    response_.set(http::field::content_type,
                  beast::string_view(answer.content_type.data(), answer.content_type.size()));
  }
  if (!answer.allow.empty()) {
    response_.set(http::field::allow, beast::string_view(answer.allow.data(), answer.allow.size()));
  }
  response_.body().text = std::move(answer.body);
  response_.body().shared = std::move(answer.shared_body);
  // A HEAD answer names the length GET would send.
  response_.content_length(AnswerBody::size(response_.body()));
  response_.keep_alive(keep_alive);
  serializer_.emplace(response_);
  expires_after(timeout_);
  auto done = beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), !keep_alive);
  if (head_) {
    http::async_write_header(socket_, *serializer_, std::move(done));
  } else {
    http::async_write(socket_, *serializer_, std::move(done));
  }
}

void HttpSession::on_write(bool close, beast::error_code ec, std::size_t) {
  serializer_.reset();
  if (ec) return close_now();
  if (close) return linger_close();
  response_ = {};
  do_read();
}

void HttpSession::linger_close() {
  beast::error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  drained_ = 0;
  expires_after(kLingerTime);
  socket_.async_read_some(net::buffer(drain_buffer_),
                          beast::bind_front_handler(&HttpSession::on_drain, shared_from_this()));
}

void HttpSession::on_drain(beast::error_code ec, std::size_t bytes) {
  drained_ += bytes;
  if (ec || drained_ >= kLingerBytes) return close_now();
  socket_.async_read_some(net::buffer(drain_buffer_),
                          beast::bind_front_handler(&HttpSession::on_drain, shared_from_this()));
}

void HttpSession::close_now() {
  beast::error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  timer_.cancel();
}

void HttpSession::expires_after(std::chrono::steady_clock::duration time) {
  deadline_ = std::chrono::steady_clock::now() + time;
  if (!timer_waiting_) return wait_for_deadline();
  // A deadline earlier than the pending wait restarts it; the cancelled wait ends without effect.
  if (deadline_ < timer_.expiry()) wait_for_deadline();
}

void HttpSession::no_deadline() {
  // A pending wait that ends before this sees the deadline moved and waits again.
  deadline_ = std::chrono::steady_clock::time_point::max();
}

void HttpSession::wait_for_deadline() {
  timer_waiting_ = true;
  timer_.expires_at(deadline_);
  timer_.async_wait(beast::bind_front_handler(&HttpSession::on_deadline, shared_from_this()));
}

void HttpSession::on_deadline(beast::error_code ec) {
  if (ec || !socket_.is_open()) return;
  timer_waiting_ = false;
  if (std::chrono::steady_clock::now() < deadline_) return wait_for_deadline();
  // Closing ends the pending read or write, whose handler then ends the connection.
  close_now();
}

}  // namespace qf
