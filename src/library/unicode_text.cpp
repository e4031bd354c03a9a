#include "library/unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "text.hpp"

namespace qf {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  if (is_ascii(text)) {
    // ASCII lower-cases one to one, with no context rules: skip ICU for the common case.
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is the root locale: no Turkish or Lithuanian special cases.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string_view trim_start_unicode_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  return text.substr(static_cast<std::size_t>(begin));
}

std::string_view trim_unicode_space(std::string_view text) {
  text = trim_start_unicode_space(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU indexes text with 32-bit integers; only the tail of a longer text is looked at.
  const std::size_t skipped = text.size() > INT32_MAX ? text.size() - INT32_MAX : 0;
  const auto length = static_cast<std::int32_t>(text.size() - skipped);
  std::int32_t end = length;
  while (end > 0) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s + skipped, 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(0, skipped + static_cast<std::size_t>(end));
}

}  // namespace qf
