#pragma once

// One complete answer of a route, before it becomes an HTTP response.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// A body that lies in pieces kept by their owner, sent in their order without being joined.
struct BodyPieces {
  std::vector<std::string_view> parts;
  std::size_t size = 0;  // of all parts together
};

struct HttpAnswer {
  unsigned status = 200;
  std::string_view content_type{};  // empty: no Content-Type header
  std::string body{};
  std::string_view allow{};  // empty: no Allow header
  // When set, the body instead of `body`: a document shared with other answers, sent without a copy.
  std::shared_ptr<const BodyPieces> shared_body{};
  bool operator==(const HttpAnswer&) const = default;
};

// Called with the answer of a request, from any thread, exactly once unless the work failed.
using Reply = std::function<void(HttpAnswer)>;

[[nodiscard]] inline HttpAnswer text_answer(unsigned status, std::string text) {
  return HttpAnswer{.status = status, .content_type = kTextType, .body = std::move(text)};
}

}  // namespace qf
