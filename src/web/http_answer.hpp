#pragma once

// One complete answer of a route, before it becomes an HTTP response.

#include <memory>
#include <string>
#include <string_view>

namespace qf {

inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

struct HttpAnswer {
  unsigned status = 200;
  std::string_view content_type;  // empty: no Content-Type header
  std::string body;
  std::string_view allow;  // empty: no Allow header
  // When set, the body instead of `body`: a document shared with other answers, sent without a copy.
  std::shared_ptr<const std::string> shared_body{};
  bool operator==(const HttpAnswer&) const = default;
};

[[nodiscard]] inline std::string_view answer_body(const HttpAnswer& answer) {
  return answer.shared_body ? std::string_view(*answer.shared_body) : std::string_view(answer.body);
}

[[nodiscard]] inline HttpAnswer text_answer(unsigned status, std::string text) {
  return HttpAnswer{status, kTextType, std::move(text), {}, {}};
}

}  // namespace qf
