#pragma once

// Appenders of compact JSON values onto one growing buffer.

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
