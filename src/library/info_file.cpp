#include "library/info_file.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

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

  // The file's bytes in `buffer`, or nothing when it cannot be read.
  std::optional<std::size_t> load(const std::filesystem::path& path) {
    // Non-blocking only so that opening a FIFO cannot hang the scan; it changes nothing for files.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // A FIFO or a device (a link to /dev/zero) would block or never end.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // One byte more than the reported size, so the end of file is seen without a second buffer.
    reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used == capacity) grow_keeping(used);
      const ssize_t n = ::read(fd.get(), buffer.get() + used, capacity - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) return used;
      used += static_cast<std::size_t>(n);
    }
  }
};

namespace {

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

InfoFacts InfoFileReader::read(const std::filesystem::path& path) {
  const auto size = parts_->load(path);
  if (!size) return {};
  simdjson::dom::element root;
  if (parts_->parser.parse(parts_->buffer.get(), *size, false).get(root) != simdjson::SUCCESS) return {};
  return facts_of(root);
}

}  // namespace qf
