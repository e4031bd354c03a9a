#pragma once

// Appenders of compact JSON values onto one growing buffer.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

// A JSON string: quotes, the two-character escapes, other control characters as \u00xx.
void append_json_string(std::string& out, std::string_view text);

void append_json_u64(std::string& out, std::uint64_t value);

// Shortest round-trip text, ".0" on integral values, exponent form outside [1e-5, 1e16); NaN/inf as null.
void append_json_double(std::string& out, double value);

// As append_json_double, but shortest for the 32-bit value.
void append_json_float(std::string& out, float value);

inline void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// Cursor forms of the two above, for writers that size their buffer first: each writes at `out`,
// which has room for json_string_bound(text) or kJsonNumberBound bytes, and returns the end.
char* write_json_string(char* out, std::string_view text);
char* write_json_float(char* out, float value);

// Upper bound of the bytes a JSON string of `text` takes: quotes and a six-byte escape per byte.
[[nodiscard]] constexpr std::size_t json_string_bound(std::string_view text) { return 2 + 6 * text.size(); }
inline constexpr std::size_t kJsonNumberBound = 40;

// A buffer that large documents are written into through a cursor: the caller makes room with
// `room` before each record, then the writes below check nothing.
class JsonBuffer {
 public:
  explicit JsonBuffer(std::size_t capacity) : data_(capacity, '\0') {}

  void room(std::size_t bytes) {
    if (data_.size() - size_ < bytes) data_.resize(std::max(data_.size() * 2, size_ + bytes));
  }
  void raw(std::string_view text) {
    text.copy(data_.data() + size_, text.size());
    size_ += text.size();
  }
  void raw(char c) { data_[size_++] = c; }
  void string(std::string_view text);
  void u64(std::uint64_t value);
  void optional_u64(const std::optional<std::uint64_t>& value);
  void optional_string(const std::optional<std::string>& value);
  void real(double value);
  void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }

  [[nodiscard]] std::string take() && {
    data_.resize(size_);
    return std::move(data_);
  }

 private:
  std::string data_;
  std::size_t size_ = 0;
};

inline void append_json_optional_u64(std::string& out, const std::optional<std::uint64_t>& value) {
  if (value) {
    append_json_u64(out, *value);
  } else {
    out += "null";
  }
}

inline void append_json_optional_string(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    append_json_string(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace qf
