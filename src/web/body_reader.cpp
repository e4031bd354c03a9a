#include "web/body_reader.hpp"

#include <fmt/core.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "decimal_number.hpp"
#include "text.hpp"
#include "utf8.hpp"

namespace qf {
namespace {

constexpr std::string_view kTargetType = "struct StartDownloadRequest";
constexpr std::string_view kTargetLength = "struct StartDownloadRequest with 1 element";

// The cast to unsigned char at the call matters: std::isalnum is undefined for negative values
// other than EOF.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Where the reader stopped; a fault without one takes the position at the end of the document's value.
struct Failure {
  // Syntax ends up as status 400 and Data as 422, so this choice is visible to the client.
  FaultCategory category = FaultCategory::Syntax;
  std::string description;
  std::optional<std::size_t> at;  // byte offset whose line and column are reported
  std::optional<std::string> member;
};

using Fault = std::optional<Failure>;

// A text quoted the way the reader describes an unexpected string value.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Plain decimal digits of a float, ".0" added to integral values.
std::string float_text(double value) {
  if (!std::isfinite(value)) return value > 0 ? "inf" : (value < 0 ? "-inf" : "NaN");
  // Fixed notation can be long: the largest double has 309 digits before the point and the
  // smallest needs 324 after it, so 400 bytes hold either with its sign.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Whether a number in JSON's grammar is at least 1 in magnitude: its first non-zero digit stands
// at or before the units place once the exponent has moved the point.
bool magnitude_at_least_one(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  const auto place = leading_decimal_place(number);
  return place && *place >= 0;
}

class Reader {
 public:
  explicit Reader(std::string_view input) : in_(input) {}

  std::expected<StartDownloadRequest, BodyFault> run() {
    StartDownloadRequest request;
    Fault fault = read_document(request.url);
    if (!fault) return request;
    std::string text;
    if (fault->member) text = *fault->member + ": ";
    text += fault->description;
    // Data faults without a position use the cursor as read_document left it. For {} the missing
    // field is found before the closing bracket is taken, yet it is reported at column 2, after
    // it.
    const std::size_t at = fault->at.value_or(i_);
    const auto [line, column] = line_and_column(at);
    text += fmt::format(" at line {} column {}", line, column);
    return std::unexpected(BodyFault{fault->category, std::move(text)});
  }

 private:
  std::pair<std::size_t, std::size_t> line_and_column(std::size_t offset) const {
    const std::string_view before = in_.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const auto last = before.rfind('\n');
    const std::size_t column = last == std::string_view::npos ? offset : offset - last - 1;
    return {line, column};
  }

  // A fault at the last byte read.
  Failure here(std::string description, FaultCategory category = FaultCategory::Syntax) const {
    return Failure{category, std::move(description), i_, std::nullopt};
  }
  // A fault at the next byte, not yet read.
  Failure ahead(std::string description) const {
    return Failure{FaultCategory::Syntax, std::move(description), std::min(in_.size(), i_ + 1), std::nullopt};
  }
  static Failure data(std::string description) {
    return Failure{FaultCategory::Data, std::move(description), std::nullopt, std::nullopt};
  }
  // A member name already set is kept, so the innermost one is reported; an empty fault passes
  // through unchanged.
  static Fault inside(Fault fault, const std::string& member) {
    if (fault && !fault->member) fault->member = member;
    return fault;
  }

  // Returns the next significant byte without taking it, or nothing at end of input. Only JSON's
  // four whitespace characters are skipped.
  std::optional<char> skip_space() {
    while (i_ < in_.size()) {
      const char c = in_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++i_;
    }
    return std::nullopt;
  }
  std::optional<char> peek() const {
    if (i_ < in_.size()) return in_[i_];
    return std::nullopt;
  }

  // Takes `c` when it is the next byte.
  bool consume(char c) {
    // An empty optional differs from any character, so end of input also returns false here.
    if (peek() != c) return false;
    ++i_;
    return true;
  }

  Fault read_document(std::string& url) {
    if (!skip_space()) return ahead("EOF while parsing a value");
    const bool object = consume('{');
    // Any other root value is read and named in the fault, so a malformed one yields its own
    // syntax fault instead of a type mismatch.
    if (!object && !consume('[')) return invalid_type(kTargetType);
    // The content is read first, the closing bracket after it; the content's fault wins.
    Fault content = object ? read_object(url) : read_array(url);
    // Runs even after a content fault, because it may move the cursor that a fault without a
    // position is reported at.
    Fault end = object ? end_object() : end_array();
    return content ? content : end;
  }

  Fault read_object(std::string& url) {
    bool first = true;
    bool have_url = false;
    for (;;) {
      auto c = skip_space();
      if (!c) return ahead("EOF while parsing an object");
      if (*c == '}') break;
      if (*c == ',' && !first) {
        ++i_;
        c = skip_space();
      } else if (first) {
        first = false;
      } else {
        return ahead("expected `,` or `}`");
      }
      if (!c) return ahead("EOF while parsing a value");
      if (*c == '}') return ahead("trailing comma");
      if (*c != '"') return ahead("key must be a string");
      ++i_;
      std::string key;
      if (Fault f = read_string(&key, Escapes::Name)) return f;
      const bool is_url = key == "url";
      if (is_url && have_url) return data("duplicate field `url`");
      if (Fault f = read_colon()) return f;
      if (is_url) {
        if (Fault f = inside(read_string_value(url), key)) return f;
        have_url = true;
      } else if (Fault f = inside(skip_value(), key)) {
        return f;
      }
    }
    if (!have_url) return data("missing field `url`");
    return std::nullopt;
  }

  Fault end_object() {
    const auto c = skip_space();
    if (!c) return ahead("EOF while parsing an object");
    if (consume('}')) return std::nullopt;
    return ahead(*c == ',' ? "trailing comma" : "trailing characters");
  }

  // The array form holds the same single field by position: ["x"] gives the same result as
  // {"url":"x"}. Faults in the element carry the member name [0].
  Fault read_array(std::string& url) {
    const auto c = skip_space();
    if (!c) return ahead("EOF while parsing a list");
    if (*c == ']') return data(fmt::format("invalid length 0, expected {}", kTargetLength));
    return inside(read_string_value(url), "[0]");
  }

  Fault end_array() {
    if (!skip_space()) return ahead("EOF while parsing a list");
    if (consume(']')) return std::nullopt;
    if (!consume(',')) return ahead("trailing characters");
    // Both outcomes are faults, since just one element is allowed: ["a",] has a trailing comma,
    // while ["a","b"] has trailing characters.
    return ahead(skip_space() == ']' ? "trailing comma" : "trailing characters");
  }

  Fault read_colon() {
    if (!skip_space()) return ahead("EOF while parsing an object");
    if (!consume(':')) return ahead("expected `:`");
    return std::nullopt;
  }

  Fault read_string_value(std::string& out) {
    if (!skip_space()) return ahead("EOF while parsing a value");
    if (!consume('"')) return invalid_type("a string");
    return read_string(&out);
  }

  // How a string's escapes are taken: `url` must decode to text, a member name only needs to be
  // told apart from "url", and a dropped value only needs JSON's syntax.
  enum class Escapes { Text, Name, Syntax };

  // A string after its opening quote, escapes decoded into `out`, which is then checked to be
  // UTF-8; without `out` the string is read for its syntax only, as a dropped value is.
  Fault read_string(std::string* out, Escapes escapes = Escapes::Text) {
    std::size_t run = i_;
    for (;;) {
      while (i_ < in_.size()) {
        const auto c = static_cast<unsigned char>(in_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (i_ == in_.size()) return here("EOF while parsing a string");
      const char c = in_[i_];
      if (out) out->append(in_.substr(run, i_ - run));
      ++i_;
      if (c == '"') {
        if (out && !is_valid_utf8(*out)) return here("invalid unicode code point");
        return std::nullopt;
      }
      if (c != '\\') return here("control character (\\u0000-\\u001F) found while parsing a string");
      if (Fault f = read_escape(out, out ? escapes : Escapes::Syntax)) return f;
      run = i_;
    }
  }

  Fault read_escape(std::string* out, Escapes escapes) {
    if (i_ == in_.size()) return here("EOF while parsing a string");
    const char c = in_[i_++];
    constexpr std::string_view kLetters = "\"\\/bfnrt";
    constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
    static_assert(kLetters.size() == kBytes.size());
    if (const auto at = kLetters.find(c); at != std::string_view::npos) {
      if (out) *out += kBytes[at];
      return std::nullopt;
    }
    if (c != 'u') return here("invalid escape");
    std::uint32_t unit = 0;
    if (Fault f = read_hex4(unit)) return f;
    const bool leading = unit >= 0xD800 && unit <= 0xDBFF;
    const bool trailing = unit >= 0xDC00 && unit <= 0xDFFF;
    if (!leading && !trailing) {
      if (out) append_code_point(*out, unit);
      return std::nullopt;
    }
    // JSON's grammar takes any four hex digits; only text needs its surrogates paired.
    if (escapes != Escapes::Text) {
      if (!out) return std::nullopt;
      std::uint32_t low = 0;
      if (leading && paired_low_surrogate(low)) {
        append_code_point(*out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, low)));
      } else {
        append_code_point(*out, 0xFFFD);  // no name with it is "url"
      }
      return std::nullopt;
    }
    if (trailing) return here("lone leading surrogate in hex escape");
    for (const char expected : {'\\', 'u'}) {
      if (i_ == in_.size()) return here("EOF while parsing a string");
      if (in_[i_++] != expected) return here("unexpected end of hex escape");
    }
    std::uint32_t low = 0;
    if (Fault f = read_hex4(low)) return f;
    if (low < 0xDC00 || low > 0xDFFF) return here("lone leading surrogate in hex escape");
    append_code_point(*out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, low)));
    return std::nullopt;
  }

  // Takes a "\\uDC00" to "\\uDFFF" escape when one follows, else leaves the cursor alone.
  bool paired_low_surrogate(std::uint32_t& low) {
    if (in_.size() - i_ < 6 || in_[i_] != '\\' || in_[i_ + 1] != 'u') return false;
    const std::string_view digits = in_.substr(i_ + 2, 4);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + 4, low, 16);
    if (ec != std::errc() || end != digits.data() + 4 || low < 0xDC00 || low > 0xDFFF) return false;
    i_ += 6;
    return true;
  }

  Fault read_hex4(std::uint32_t& value) {
    // The cursor never exceeds the size, so the subtraction cannot wrap. Moving to the end first
    // places the fault at end of input.
    if (in_.size() - i_ < 4) {
      i_ = in_.size();
      return here("EOF while parsing a string");
    }
    const std::string_view digits = in_.substr(i_, 4);
    i_ += 4;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
    // from_chars stops at the first byte that is not a hex digit without reporting an error, so
    // 12G4 is caught only by comparing the end pointer.
    if (ec != std::errc() || end != digits.data() + 4 || digits.front() == '+' || digits.front() == '-') {
      return here("invalid escape");
    }
    return std::nullopt;
  }

  // Matches the rest of a literal whose first letter the caller has taken. A wrong byte is
  // consumed before the fault, so the reported column is its own.
  Fault read_ident(std::string_view rest) {
    for (const char expected : rest) {
      if (i_ == in_.size()) return here("EOF while parsing a value");
      if (in_[i_++] != expected) return here("expected ident");
    }
    return std::nullopt;
  }

  // The value at the cursor described for an "invalid type" fault, after reading it.
  Fault invalid_type(std::string_view expected) {
    const char c = peek().value_or('\0');
    std::string unexpected;
    // Arrays and objects are named from their opening bracket alone and not read, so the position
    // stays just before that bracket. Scalars are read to their end first.
    if (c == '[') {
      unexpected = "sequence";
    } else if (c == '{') {
      unexpected = "map";
    } else if (!starts_scalar(c)) {
      return ahead("expected value");
    } else if (Fault f = read_scalar(&unexpected)) {
      return f;
    }
    return here(fmt::format("invalid type: {}, expected {}", unexpected, expected), FaultCategory::Data);
  }

  // Must be tested before read_scalar, which indexes the input unchecked and treats every byte it
  // has no case for as the start of a number.
  static bool starts_scalar(char c) {
    return c == 'n' || c == 't' || c == 'f' || c == '"' || c == '-' || (c >= '0' && c <= '9');
  }

  void skip_digits() {
    while (i_ < in_.size() && in_[i_] >= '0' && in_[i_] <= '9') ++i_;
  }
  bool at_digit() const { return i_ < in_.size() && in_[i_] >= '0' && in_[i_] <= '9'; }

  // Reads a number in JSON's grammar; `integral` tells whether it had no fraction or exponent.
  Fault scan_number(bool& integral) {
    integral = true;
    if (peek() == '-') ++i_;
    if (i_ == in_.size()) return here("EOF while parsing a value");
    const char lead = in_[i_++];
    if (lead == '0') {
      // JSON allows no leading zeros, so 01 fails at the 1, while 0, 0.5 and 0e1 go on.
      if (at_digit()) return ahead("invalid number");
    } else if (lead >= '1' && lead <= '9') {
      skip_digits();
    } else {
      return here("invalid number");
    }
    if (peek() == '.') {
      integral = false;
      ++i_;
      if (!at_digit()) return i_ < in_.size() ? ahead("invalid number") : ahead("EOF while parsing a value");
      skip_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (i_ == in_.size()) return here("EOF while parsing a value");
      if (!at_digit()) {
        // Takes the offending byte so that the fault lands on it; the check above has made sure
        // there is one.
        ++i_;
        return here("invalid number");
      }
      skip_digits();
    }
    return std::nullopt;
  }

  Fault describe_number(std::string& out) {
    const std::size_t start = i_;
    bool integral = true;
    if (Fault f = scan_number(integral)) return f;
    const std::string_view text = in_.substr(start, i_ - start);
    const bool negative = text.front() == '-';
    if (integral) {
      const std::string_view digits = negative ? text.substr(1) : text;
      std::uint64_t magnitude = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      // Integers beyond 64 unsigned bits fail this test and are described as floating point below.
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        if (!negative) {
          out = fmt::format("integer `{}`", magnitude);
          return std::nullopt;
        }
        constexpr auto kMinMagnitude =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        // The limit is 2^63, the magnitude of the lowest 64-bit signed integer. Negative zero is
        // left out because integers have no such value, so -0 is described as floating point
        // `-0.0`.
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          out = fmt::format("integer `-{}`", magnitude);
          return std::nullopt;
        }
      }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range, from_chars leaves the value alone: too large is a fault, too small is zero.
    if (ec == std::errc::result_out_of_range) {
      // Only the direction of the failure is needed: 1e400 is a fault, 1e-400 becomes zero with
      // its sign kept.
      if (magnitude_at_least_one(text)) return here("number out of range");
      value = negative ? -0.0 : 0.0;
    }
    out = fmt::format("floating point `{}`", float_text(value));
    return std::nullopt;
  }

  // A null, boolean, string or number at the cursor, read whole; with `description`, described
  // the way an "invalid type" fault names it, without, read for its syntax only.
  Fault read_scalar(std::string* description) {
    auto describe = [description](std::string text) {
      if (description) *description = std::move(text);
    };
    switch (in_[i_]) {
      case 'n':
        ++i_;
        describe("null");
        return read_ident("ull");
      case 't':
        ++i_;
        describe("boolean `true`");
        return read_ident("rue");
      case 'f':
        ++i_;
        describe("boolean `false`");
        return read_ident("alse");
      case '"': {
        ++i_;
        // Without an output text the string's UTF-8 is not checked, so a dropped value may hold
        // invalid bytes.
        if (!description) return read_string(nullptr);
        std::string text;
        if (Fault f = read_string(&text)) return f;
        describe("string " + debug_quoted(text));
        return std::nullopt;
      }
      default: {
        if (description) return describe_number(*description);
        bool integral = true;
        return scan_number(integral);
      }
    }
  }

  // A value that is dropped: read for its syntax only, nested without recursion.
  Fault skip_value() {
    // Used as a stack, so deep nesting uses heap memory rather than call depth. The container
    // being worked on is held in frame, outside this stack, and pushed back before its next value
    // is read.
    std::string open;  // the brackets that enclose the cursor
    for (;;) {
      const auto c = skip_space();
      if (!c) return ahead("EOF while parsing a value");
      // True once a value has just ended, when a comma or closing bracket must follow. Right after
      // an opening bracket it is false, so an empty container may close but a comma is not taken.
      bool accept_comma = true;
      char frame = 0;
      if (*c == '[' || *c == '{') {
        frame = *c;
        ++i_;
        accept_comma = false;
      } else if (starts_scalar(*c)) {
        if (Fault f = read_scalar(nullptr)) return f;
        if (open.empty()) return std::nullopt;
        frame = open.back();
        open.pop_back();
      } else {
        return ahead("expected value");
      }
      // Closes as many containers as end here. In [1,{"a":2}] the 2 is followed by the brace,
      // which pops the outer bracket into frame; the next pass closes that too and, with the stack
      // empty, the value is complete.
      for (;;) {
        const auto next = skip_space();
        if (!next) return ahead(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
        if (*next == ',' && accept_comma) {
          ++i_;
          break;
        }
        const bool closes = (*next == ']' && frame == '[') || (*next == '}' && frame == '{');
        if (!closes) {
          if (accept_comma) return ahead(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
          break;
        }
        ++i_;
        if (open.empty()) return std::nullopt;
        frame = open.back();
        open.pop_back();
        accept_comma = true;
      }
      // In an object the key and colon are taken here, so the outer loop resumes at a value for
      // both kinds of container. After a comma this also rejects a closing brace, as in {"a":1,}.
      if (frame == '{') {
        const auto quote = skip_space();
        if (!quote) return ahead("EOF while parsing an object");
        if (*quote != '"') return ahead("key must be a string");
        ++i_;
        if (Fault f = read_string(nullptr)) return f;
        if (Fault f = read_colon()) return f;
      }
      open += frame;
    }
  }

  std::string_view in_;
  std::size_t i_ = 0;
};

}  // namespace

bool is_json_content_type(std::optional<std::string_view> header_value) {
  if (!header_value) return false;
  std::string_view value = *header_value;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  auto take_token = [&value]() {
    std::size_t n = 0;
    while (n < value.size() && is_token_char(static_cast<unsigned char>(value[n]))) ++n;
    const std::string_view token = value.substr(0, n);
    value.remove_prefix(n);
    return token;
  };
  auto skip_ows = [&value]() {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  };
  skip_ows();
  const std::string_view type = take_token();
  if (type.empty() || value.empty() || value.front() != '/') return false;
  value.remove_prefix(1);
  const std::string_view subtype = take_token();
  if (subtype.empty()) return false;
  for (;;) {
    skip_ows();
    if (value.empty()) break;
    if (value.front() != ';') return false;
    value.remove_prefix(1);
    skip_ows();
    if (value.empty()) break;
    if (take_token().empty() || value.empty() || value.front() != '=') return false;
    value.remove_prefix(1);
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      bool closed = false;
      while (!value.empty()) {
        const char c = value.front();
        value.remove_prefix(1);
        if (c == '\\' && !value.empty()) {
          value.remove_prefix(1);
        } else if (c == '"') {
          closed = true;
          break;
        }
      }
      if (!closed) return false;
    } else if (take_token().empty()) {
      return false;
    }
  }
  if (!equal_ignoring_ascii_case(type, "application")) return false;
  if (equal_ignoring_ascii_case(subtype, "json")) return true;
  const auto plus = subtype.rfind('+');
  return plus != std::string_view::npos && equal_ignoring_ascii_case(subtype.substr(plus + 1), "json");
}

std::expected<StartDownloadRequest, BodyFault> deserialize_start_download_request(std::string_view body) {
  return Reader(body).run();
}

BodyRejection body_read_failure(std::string_view error_text) {
  return BodyRejection{400, fmt::format("Failed to buffer the request body: {}", error_text)};
}

std::expected<StartDownloadRequest, BodyRejection> read_start_download_body(std::string_view body) {
  auto request = deserialize_start_download_request(body);
  if (request) return std::move(*request);
  // Malformed JSON such as {"url":} gives 400; well-formed JSON of the wrong shape, such as
  // {"url":1} or {}, gives 422.
  if (request.error().category == FaultCategory::Syntax) {
    return std::unexpected(BodyRejection{
        400, fmt::format("Failed to parse the request body as JSON: {}", request.error().text)});
  }
  return std::unexpected(BodyRejection{
      422,
      fmt::format("Failed to deserialize the JSON body into the target type: {}", request.error().text)});
}

}  // namespace qf
