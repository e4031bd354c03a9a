#pragma once

// The body type of every answer: its own text, or a document shared with other answers and sent
// from where its pieces lie, a few dozen pieces to a write.

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "web/http_answer.hpp"

namespace qf {

struct AnswerBody {
  struct value_type {
    std::string text;
    std::shared_ptr<const BodyPieces> shared;  // when set, sent instead of `text`
  };

  static std::uint64_t size(const value_type& body) {
    return body.shared ? body.shared->size : body.text.size();
  }

  // A run of buffers that the writer holds until its next call.
  struct Buffers {
    using value_type = boost::asio::const_buffer;
    using const_iterator = const boost::asio::const_buffer*;
    const_iterator first = nullptr;
    const_iterator last = nullptr;
    [[nodiscard]] const_iterator begin() const { return first; }
    [[nodiscard]] const_iterator end() const { return last; }
  };

  class writer {
   public:
    using const_buffers_type = Buffers;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      std::size_t count = 0;
      if (!body_.shared) {
        if (!sent_text_ && !body_.text.empty()) batch_[count++] = {body_.text.data(), body_.text.size()};
        sent_text_ = true;
      } else {
        // The system takes at most this many buffers in one write anyway.
        const auto& parts = body_.shared->parts;
        while (count < batch_.size() && next_ < parts.size()) {
          const std::string_view part = parts[next_++];
          if (!part.empty()) batch_[count++] = {part.data(), part.size()};
        }
      }
      if (count == 0) return boost::none;
      const bool more = body_.shared && next_ < body_.shared->parts.size();
      return std::make_pair(Buffers{batch_.data(), batch_.data() + count}, more);
    }

   private:
    const value_type& body_;
    std::size_t next_ = 0;
    bool sent_text_ = false;
    std::array<boost::asio::const_buffer, 64> batch_{};
  };
};

}  // namespace qf
