#pragma once

// The body type of every answer: its own text, or a document shared with other answers and sent
// from where it lies.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace qf {

// The most of a body handed to one socket write. A large answer goes out in turns of this size, so
// that the other connections' writes are served between its pieces instead of after all of it.
inline constexpr std::size_t kAnswerPieceBytes = 256 * 1024;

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
      if (sent_ == text_.size()) return boost::none;
      const std::size_t piece = std::min(text_.size() - sent_, kAnswerPieceBytes);
      const const_buffers_type buffer(text_.data() + sent_, piece);
      sent_ += piece;
      return std::make_pair(buffer, sent_ < text_.size());
    }

   private:
    const std::string& text_;
    std::size_t sent_ = 0;
  };
};

}  // namespace qf
