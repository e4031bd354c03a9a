#include "library/info_file.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "unique_fd.hpp"

namespace qf {

struct InfoFileReader::Parts {
  simdjson::dom::parser parser;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;  // usable bytes, the padding not counted

  void reserve(std::size_t size) {
    if (size <= capacity) return;
    buffer = std::make_unique_for_overwrite<char[]>(size + simdjson::SIMDJSON_PADDING);
    capacity = size;
  }

  void grow_keeping(std::size_t used) {
    const std::size_t size = capacity * 2 + 4096;
    auto bigger = std::make_unique_for_overwrite<char[]>(size + simdjson::SIMDJSON_PADDING);
    std::copy_n(buffer.get(), used, bigger.get());
    buffer = std::move(bigger);
    capacity = size;
  }

  // The bytes of `name` in `folder_fd` in `buffer`, or nothing when it cannot be read.
  std::optional<std::size_t> load(int folder_fd, const char* name) {
    // Non-blocking only so that opening a FIFO cannot hang the scan; it changes nothing for files.
    UniqueFd fd(::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // A FIFO or a device (a link to /dev/zero) would block or never end.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxInfoFileBytes) return std::nullopt;
    // One byte more than the reported size, so the end of file is seen without a second buffer.
    reserve(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used == capacity) {
        // The file grew while it was read.
        if (used > kMaxInfoFileBytes) return std::nullopt;
        grow_keeping(used);
      }
      const ssize_t n = ::read(fd.get(), buffer.get() + used, capacity - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) return used <= kMaxInfoFileBytes ? std::optional(used) : std::nullopt;
      used += static_cast<std::size_t>(n);
    }
  }
};

namespace {

// Whether `token` is an integer (optional minus, digits only) that no 64-bit integer holds.
bool is_wide_integer(std::string_view token) {
  const bool negative = token.starts_with('-');
  const std::string_view digits = token.substr(negative ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::errc ec;
  if (negative) {
    std::int64_t value = 0;
    ec = std::from_chars(token.data(), token.data() + token.size(), value).ec;
  } else {
    std::uint64_t value = 0;
    ec = std::from_chars(digits.data(), digits.data() + digits.size(), value).ec;
  }
  return ec == std::errc::result_out_of_range;
}

// The JSON text with every integer too wide for 64 bits written as a fraction, so that it reads
// as the nearest float, as a general JSON reader takes it; nothing when there is none. Strings
// are copied as they stand; anything else stays for the parser to judge.
std::optional<std::string> widen_big_integers(std::string_view json) {
  std::string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, json.size());
      out.append(json.substr(i, end - i));
      i = end;
      continue;
    }
    constexpr std::string_view kNumberChars = "+-.0123456789eE";
    if (kNumberChars.find(c) == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = json.find_first_not_of(kNumberChars, i);
    if (end == std::string_view::npos) end = json.size();
    const std::string_view token = json.substr(i, end - i);
    out.append(token);
    if (is_wide_integer(token)) {
      out += ".0";
      changed = true;
    }
    i = end;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<double> number_value(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64:
      return static_cast<double>(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
      return value.get_double().value_unsafe();
    default:
      return std::nullopt;
  }
}

// Only integers written without fraction or exponent parse as INT64 or UINT64.
std::optional<std::uint64_t> count_value(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
      const std::int64_t n = value.get_int64().value_unsafe();
      if (n < 0) return std::nullopt;
      return static_cast<std::uint64_t>(n);
    }
    case simdjson::dom::element_type::UINT64:
      return value.get_uint64().value_unsafe();
    default:
      return std::nullopt;
  }
}

std::optional<std::string> string_value(simdjson::dom::element value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return std::string(text);
}

InfoFacts facts_of(simdjson::dom::element root) {
  InfoFacts facts;
  facts.meta.emplace();
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return facts;
  // With a repeated key the last one counts, as in a general JSON reader's map.
  std::optional<simdjson::dom::element> duration, followers, url, uploader, channel;
  for (const auto field : object) {
    if (field.key == "duration") {
      duration = field.value;
    } else if (field.key == "channel_follower_count") {
      followers = field.value;
    } else if (field.key == "channel_url") {
      url = field.value;
    } else if (field.key == "uploader") {
      uploader = field.value;
    } else if (field.key == "channel") {
      channel = field.value;
    }
  }
  if (duration) facts.duration_secs = number_value(*duration);
  if (followers) facts.meta->follower_count = count_value(*followers);
  if (url) facts.meta->channel_url = string_value(*url);
  // A present "uploader" decides even when it is not a string.
  if (uploader) {
    facts.meta->uploader = string_value(*uploader);
  } else if (channel) {
    facts.meta->uploader = string_value(*channel);
  }
  return facts;
}

}  // namespace

InfoFileReader::InfoFileReader() : parts_(std::make_unique<Parts>()) {}
InfoFileReader::~InfoFileReader() = default;
InfoFileReader::InfoFileReader(InfoFileReader&&) noexcept = default;
InfoFileReader& InfoFileReader::operator=(InfoFileReader&&) noexcept = default;

InfoFacts InfoFileReader::read(const std::filesystem::path& path) noexcept {
  // A path holding a NUL names no file: cut at it, it would name another one.
  if (path.native().find('\0') != std::string::npos) return {};
  return read_at(AT_FDCWD, path.c_str());
}

InfoFacts InfoFileReader::read_at(int folder_fd, const char* name) noexcept {
  try {
    return parse_file(folder_fd, name);
  } catch (...) {
    // Out of memory for this file: drop the buffer, which may be what grew too large.
    parts_->buffer.reset();
    parts_->capacity = 0;
    return {};
  }
}

InfoFacts InfoFileReader::parse_file(int folder_fd, const char* name) {
  const auto size = parts_->load(folder_fd, name);
  if (!size) return {};
  simdjson::dom::element root;
  const auto error = parts_->parser.parse(parts_->buffer.get(), *size, false).get(root);
  if (error == simdjson::SUCCESS) return facts_of(root);
  // The parser refuses integers beyond 64 bits, which are valid JSON: read them as floats.
  if (error != simdjson::NUMBER_ERROR) return {};
  const auto widened = widen_big_integers(std::string_view(parts_->buffer.get(), *size));
  if (!widened) return {};
  const simdjson::padded_string padded(*widened);
  if (parts_->parser.parse(padded).get(root) != simdjson::SUCCESS) return {};
  return facts_of(root);
}

}  // namespace qf
