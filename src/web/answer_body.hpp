#pragma once

// The body type of every answer: its own text, or a document shared with other answers and sent
// from where it lies.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace qf {

struct AnswerBody {
  struct value_type {
    std::string text;
    std::shared_ptr<const std::string> shared;  // when set, sent instead of `text`
  };

  static std::uint64_t size(const value_type& body) {
    return body.shared ? body.shared->size() : body.text.size();
  }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
        : text_(body.shared ? *body.shared : body.text) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (text_.empty()) return boost::none;
      return std::make_pair(const_buffers_type(text_.data(), text_.size()), false);
    }

   private:
    const std::string& text_;
  };
};

}  // namespace qf
