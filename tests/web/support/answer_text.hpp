#pragma once

// An answer's body as one text, its shared pieces joined: the server sends them without joining.

#include <string>
#include <string_view>

#include "web/http_answer.hpp"

namespace qf::testing {

[[nodiscard]] inline std::string joined(const BodyPieces& pieces) {
  std::string text;
  text.reserve(pieces.size);
  for (const std::string_view part : pieces.parts) text += part;
  return text;
}

[[nodiscard]] inline std::string answer_body(const HttpAnswer& answer) {
  return answer.shared_body ? joined(*answer.shared_body) : answer.body;
}

}  // namespace qf::testing
