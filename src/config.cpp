#include "config.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <exception>
#include <expected>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <tuple>
#include <system_error>
#include <utility>
#include <vector>

#include "file_reader.hpp"
#include "process.hpp"
#include "text.hpp"
#include "unique_fd.hpp"

namespace qf {

PlayerSection default_player_section() { return {"mpv", "firefox"}; }

Config config_with_directory(std::filesystem::path directory) {
  Config config;
  config.backup.directory = std::move(directory);
  return config;
}

std::filesystem::path working_folder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : folder;
}

std::filesystem::path config_path_in(const std::filesystem::path& folder) { return folder / "config.toml"; }

Config fallback_config_in(const std::filesystem::path& folder) {
  return config_with_directory(folder / "channels");
}

namespace {

// ---- Reading ----------------------------------------------------------------------------------

// A mapping problem: its message, where the value sits and the key path that leads to it.
struct Problem {
  std::string message;
  toml::source_region region;  // begin.line is 0 when the reader knows no position
  std::string path;
};

using Step = std::expected<void, Problem>;

// The value as the mapping's messages describe it: kind word, then the value itself.
std::string describe(const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::integer:
      return fmt::format("integer `{}`", value.as_integer()->get());
    case toml::node_type::floating_point: {
      const double number = value.as_floating_point()->get();
      // The number 3.0 ends up as `3.0` whether or not fmt prints the fraction, while 1e30 already
      // contains an `e` and stays as it is. Infinities and NaN get no suffix.
      std::string text = fmt::format("{}", number);
      // A whole number still reads as a float, as it was written.
      if (std::isfinite(number) && text.find_first_of(".e") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", value.as_boolean()->get());
    case toml::node_type::string: {
      std::string text = "string \"";
      for (const char c : value.as_string()->get()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
          text += '\\';
          text += c;
        } else if (c == '\n') {
          text += "\\n";
        } else if (c == '\r') {
          text += "\\r";
        } else if (c == '\t') {
          text += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
          text += fmt::format("\\u{{{:x}}}", byte);
        } else {
          text += c;
        }
      }
      return text + '"';
    }
    case toml::node_type::array:
      return "sequence";
    default:  // tables, inline tables and every date or time value
      return "map";
  }
}

// Takes the position from the value itself, so the message can later be placed under the right
// line of the file.
Problem invalid_type(const toml::node& value, std::string_view expected, const std::string& path) {
  return {fmt::format("invalid type: {}, expected {}", describe(value), expected), value.source(), path};
}

Step read_value(const toml::node& value, std::string& out, const std::string& path) {
  const auto* text = value.as_string();
  if (!text) return std::unexpected(invalid_type(value, "a string", path));
  out = text->get();
  return {};
}

Step read_value(const toml::node& value, std::filesystem::path& out, const std::string& path) {
  const auto* text = value.as_string();
  if (!text) return std::unexpected(invalid_type(value, "path string", path));
  out = std::filesystem::path(text->get());
  return {};
}

Step read_value(const toml::node& value, bool& out, const std::string& path) {
  const auto* flag = value.as_boolean();
  if (!flag) return std::unexpected(invalid_type(value, "a boolean", path));
  out = flag->get();
  return {};
}

template <class T>
Step read_unsigned(const toml::node& value, T& out, std::string_view expected, const std::string& path) {
  const auto* integer = value.as_integer();
  if (!integer) return std::unexpected(invalid_type(value, expected, path));
  const std::int64_t number = integer->get();
  // The sign is tested before the cast, since a negative number would turn into a huge unsigned
  // one. For a 16-bit port, 65535 passes, while 65536 gives "invalid value: integer `65536`,
  // expected u16"; a value that is no integer was already turned away as an invalid type.
  if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) {
    return std::unexpected(Problem{fmt::format("invalid value: {}, expected {}", describe(value), expected),
                                   value.source(), path});
  }
  out = static_cast<T>(number);
  return {};
}

Step read_value(const toml::node& value, std::uint32_t& out, const std::string& path) {
  return read_unsigned(value, out, "u32", path);
}
Step read_value(const toml::node& value, std::uint16_t& out, const std::string& path) {
  return read_unsigned(value, out, "u16", path);
}

// ---- Writing a value --------------------------------------------------------------------------

template <class T>
std::string key_line(std::string_view key, T&& value) {
  // Formats a table with a single entry, which leaves quoting and escaping to toml++; a string
  // value `a"b` comes out as `"a\"b"`. The formatter writes no final line break, so one is added.
  toml::table table;
  table.insert(key, std::forward<T>(value));
  std::ostringstream out;
  // Basic strings with escapes only: no literal or multi-line forms to trip a reader.
  out << toml::toml_formatter{table, toml::format_flags::allow_unicode_strings};
  return out.str() + "\n";
}

std::string value_line(std::string_view key, const std::string& value) { return key_line(key, value); }
std::string value_line(std::string_view key, const std::filesystem::path& value) {
  return key_line(key, value.native());
}
std::string value_line(std::string_view key, bool value) { return key_line(key, value); }
std::string value_line(std::string_view key, std::uint32_t value) {
  return key_line(key, static_cast<std::int64_t>(value));
}
std::string value_line(std::string_view key, std::uint16_t value) {
  return key_line(key, static_cast<std::int64_t>(value));
}

// ---- The file format's keys -------------------------------------------------------------------

// One key of a section: how it is read into the section and written out of it.
template <class S>
struct Field {
  std::string_view key;
  Step (*read)(const toml::node&, S&, const std::string&);
  std::string (*write)(std::string_view key, const S&);
};

template <class M>
struct MemberOf;
template <class S, class T>
struct MemberOf<T S::*> {
  using Section = S;
};

// The key `key` stored in `Member`, read and written by the member's type.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::Section> field(std::string_view key) {
  using S = typename MemberOf<decltype(Member)>::Section;
  return {key, [](const toml::node& v, S& s, const std::string& p) { return read_value(v, s.*Member, p); },
          [](std::string_view k, const S& s) { return value_line(k, s.*Member); }};
}

template <class S, std::size_t N>
struct Section {
  std::string_view name;
  std::string_view struct_name;  // as the messages name the section's type
  S Config::*member;
  // The section must be there and its first key has no default (`backup`).
  bool required;
  // The keys in the order of the file format; an array form reads them by position.
  std::array<Field<S>, N> fields;
};

// Every section and key of the file, in the order they are written. A key is added here and in
// its section's struct, nowhere else.
constexpr auto kSections = std::make_tuple(
    Section<BackupSection, 1>{"backup", "struct BackupSection", &Config::backup, true,
                              {{field<&BackupSection::directory>("directory")}}},
    Section<PlayerSection, 2>{"player", "struct PlayerSection", &Config::player, false,
                              {{field<&PlayerSection::command>("command"),
                                field<&PlayerSection::browser>("browser")}}},
    Section<UiSection, 1>{"ui", "struct UiSection", &Config::ui, false,
                          {{field<&UiSection::theme>("theme")}}},
    Section<SchedulerSection, 2>{"scheduler", "struct SchedulerSection", &Config::scheduler, false,
                                 {{field<&SchedulerSection::enabled>("enabled"),
                                   field<&SchedulerSection::interval_hours>("interval_hours")}}},
    Section<WebSection, 1>{"web", "struct WebSection", &Config::web, false,
                           {{field<&WebSection::port>("port")}}});

constexpr std::size_t kSectionCount = std::tuple_size_v<decltype(kSections)>;

// Calls `visit(section, index)` for each section in the file's order.
template <class Visit>
void for_each_section(Visit&& visit) {
  std::apply(
      [&](const auto&... section) {
        std::size_t index = 0;
        (visit(section, index++), ...);
      },
      kSections);
}

// ---- Reading the document ---------------------------------------------------------------------

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The table's entries in the order the file first defines them (toml++ keeps them sorted by name).
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& table) {
  // Holds pointers into the table, so the result can be used only as long as the table lives.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
  // This order decides which problem is reported when a file has several: the one whose key comes
  // first in the file, not first in the alphabet. Keys with equal positions keep their order by
  // name.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return before(a.first->source().begin, b.first->source().begin);
  });
  return entries;
}

bool is_date_or_time(const toml::node& value) {
  return value.is_date() || value.is_time() || value.is_date_time();
}

// Reads one section from its table, array or date-time form into `out`, which holds the defaults.
// `first_required` marks the section whose first key has no default (`backup`).
template <class S, std::size_t N>
Step read_section(const toml::node& value, const Section<S, N>& section, const std::string& path, S& out) {
  const std::array<Field<S>, N>& fields = section.fields;
  const std::string_view struct_name = section.struct_name;
  const bool first_required = section.required;
  if (const auto* table = value.as_table()) {
    bool first_seen = false;
    for (const auto& [key, item] : in_file_order(*table)) {
      const auto field =
          std::find_if(fields.begin(), fields.end(), [&](const Field<S>& f) { return f.key == key->str(); });
      if (field == fields.end()) continue;
      if (field == fields.begin()) first_seen = true;
      if (auto step = field->read(*item, out, path + "." + std::string(key->str())); !step) return step;
    }
    if (first_required && !first_seen) {
      return std::unexpected(
          Problem{fmt::format("missing field `{}`", fields.front().key), table->source(), path});
    }
    return {};
  }
  if (const auto* array = value.as_array()) {
    if (first_required && array->empty()) {
      return std::unexpected(Problem{fmt::format("invalid length 0, expected {} with 1 element", struct_name),
                                     array->source(), path});
    }
    const std::size_t count = std::min(array->size(), N);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto step = fields[i].read((*array)[i], out, fmt::format("{}.{}", path, i)); !step) return step;
    }
    return {};
  }
  if (is_date_or_time(value)) {
    // Read as a table without keys.
    if (first_required) {
      return std::unexpected(
          Problem{fmt::format("missing field `{}`", fields.front().key), value.source(), path});
    }
    return {};
  }
  return std::unexpected(invalid_type(value, struct_name, path));
}

std::expected<Config, Problem> map_config(const toml::table& root) {
  Config config;
  std::array<bool, kSectionCount> seen{};
  for (const auto& [key, value] : in_file_order(root)) {
    const std::string name(key->str());
    Step step;
    for_each_section([&](const auto& section, std::size_t index) {
      if (section.name != name) return;
      seen[index] = true;
      step = read_section(*value, section, name, config.*section.member);
    });
    if (!step) return std::unexpected(std::move(step.error()));
  }
  std::optional<Problem> missing;
  for_each_section([&](const auto& section, std::size_t index) {
    if (!missing && section.required && !seen[index])
      missing = Problem{fmt::format("missing field `{}`", section.name), {}, {}};
  });
  if (missing) return std::unexpected(std::move(*missing));
  return config;
}

// Line `number` (1-based) of the document, without its line break.
std::string_view line_of(std::string_view document, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t end = document.find('\n', start);
    // A line number past the end of the document gives an empty view instead of an error.
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  // On the last line find gives npos; the count is then larger than what remains, and substr cuts
  // it to the end of the document. `start` is at most the document's size, so substr does not
  // throw.
  std::string_view line = document.substr(start, document.find('\n', start) - start);
  // Files with CR LF line ends would otherwise carry a carriage return into the message and upset
  // its layout.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The message under a header with the line and column and the offending line marked, or with the
// key path when the position is unknown. Control characters are shown escaped, so the text is whole.
std::string located_text(std::string_view message, const toml::source_region& region,
                         std::string_view document, std::string_view path) {
  const std::string shown_message = escaped_controls(message);
  if (region.begin.line == 0) {
    if (path.empty()) return shown_message;
    return fmt::format("{} for key `{}`", shown_message, escaped_controls(path));
  }
  const std::string_view line = line_of(document, region.begin.line);
  // Columns count code points of the file's line; the marker goes under the value as the line is
  // shown, escapes and tabs included.
  auto byte_at = [line](std::size_t column) {
    std::size_t at = 0;
    for (std::size_t points = 0; at < line.size(); ++at) {
      if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
      if (++points >= column) break;
    }
    return at;
  };
  const std::size_t begin = byte_at(region.begin.column);
  std::string pad;
  for (const char c : escaped_controls(line.substr(0, begin))) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    pad += c == '\t' ? '\t' : ' ';
  }
  std::size_t width = 1;
  if (region.end.line == region.begin.line && region.end.column > region.begin.column) {
    const std::string marked = escaped_controls(line.substr(begin, byte_at(region.end.column) - begin));
    width = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::count_if(marked.begin(), marked.end(), [](char c) {
          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        })));
  }
  const std::string number = std::to_string(region.begin.line);
  const std::string gutter(number.size(), ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}",
                     region.begin.line, region.begin.column, gutter, number, escaped_controls(line), gutter,
                     pad, std::string(width, '^'), shown_message);
}

// ---- Writing the document ---------------------------------------------------------------------

std::string config_text(const Config& config) {
  std::string text;
  for_each_section([&](const auto& section, std::size_t) {
    if (!text.empty()) text += "\n";
    text += fmt::format("[{}]\n", section.name);
    for (const auto& f : section.fields) text += f.write(f.key, config.*section.member);
  });
  return text;
}

// The file a save lands in: `path`, or the final target when it is a symbolic link.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return fail(ec.message(), ec.value());
    path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
  }
  return fail_errno(ELOOP);
}

// A save's temporary files are named `.<file>.tmp-<random>` beside the file. While a save runs, it
// holds an exclusive flock on its temporary file: one that can be locked is a dead save's leftover.
std::string temp_prefix(const std::filesystem::path& target) {
  return "." + target.filename().native() + ".tmp-";
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::filesystem::path temp_candidate(const std::filesystem::path& target) {
  thread_local std::mt19937_64 random(std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32));
  return folder_of(target) / fmt::format("{}{:016x}", temp_prefix(target), random());
}


// Removes the temporary files of saves that were killed before they could finish.
void remove_stale_temps(const std::filesystem::path& target) {
  const std::string prefix = temp_prefix(target);
  std::error_code ec;
  std::vector<std::filesystem::path> candidates;
  for (auto it = std::filesystem::directory_iterator(folder_of(target), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().native().starts_with(prefix)) candidates.push_back(it->path());
  }
  for (const auto& candidate : candidates) {
    UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(candidate.c_str());
  }
}

// Removes a named temporary file unless the save went through.
struct TempName {
  std::filesystem::path path;
  TempName() = default;
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// A locked file in the target's folder that has no name yet, so a crash while it is written leaves
// nothing behind; where the file system has no such files, a locked named one.
Result<UniqueFd> open_temp(const std::filesystem::path& target, TempName& named) {
  // 0666 less the umask, as a newly created file would get.
  UniqueFd unnamed(::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (unnamed) {
    if (::flock(unnamed.get(), LOCK_EX) != 0) return fail_errno(errno);
    return unnamed;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail_errno(errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = temp_candidate(target);
    UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) continue;
      return fail_errno(errno);
    }
    // Between creating and locking, another start may have taken it for a leftover.
    struct stat info {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &info) != 0 || info.st_nlink == 0)
      continue;
    named.path = std::move(candidate);
    return fd;
  }
  return fail_errno(EEXIST);
}

// Gives the unnamed file `fd` a temporary name beside `target`, just before it replaces it.
Result<void> link_temp(int fd, const std::filesystem::path& target, TempName& named) {
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = temp_candidate(target);
    // The empty path needs a privilege; the /proc link does not, but needs /proc.
    if (::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
        (errno != EEXIST &&
         ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
      named.path = std::move(candidate);
      return {};
    }
    if (errno != EEXIST) return fail_errno(errno);
  }
  return fail_errno(EEXIST);
}

// Writes `text` over the start of the file and cuts what is left of the old content.
Result<void> write_in_place(const std::filesystem::path& target, std::string_view text) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return fail_errno(errno);
  errno = 0;
  if (!write_all(fd.get(), text.data(), text.size())) return fail_errno(errno != 0 ? errno : EIO);
  if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) return fail_errno(errno);
  if (::fsync(fd.get()) != 0) return fail_errno(errno);
  if (::close(fd.release()) != 0) return fail_errno(errno);
  return {};
}

// A folder that refuses new names still lets a writable file in it be written over.
bool folder_refuses(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Replaces `target` whole or not at all where its folder allows that: a crash or a full disk
// part-way leaves the old file. Otherwise `target` is written over in place.
Result<void> replace_file(const std::filesystem::path& target, std::string_view text) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // A file we may not write stays as it is, as writing it in place would.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail_errno(errno);

  TempName named;
  auto fd = open_temp(target, named);
  if (!fd) {
    if (exists && S_ISREG(existing.st_mode) && folder_refuses(fd.error().code))
      return write_in_place(target, text);
    return std::unexpected(fd.error());
  }
  if (exists && S_ISREG(existing.st_mode) && ::fchmod(fd->get(), existing.st_mode & 07777) != 0) {
    return fail_errno(errno);
  }
  errno = 0;
  if (!write_all(fd->get(), text.data(), text.size())) return fail_errno(errno != 0 ? errno : EIO);
  if (::fsync(fd->get()) != 0) return fail_errno(errno);
  if (named.path.empty()) {
    if (auto linked = link_temp(fd->get(), target, named); !linked) return linked;
  }
  if (::rename(named.path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    // A sticky folder lets only the owner replace the file.
    if (exists && S_ISREG(existing.st_mode) && folder_refuses(err)) return write_in_place(target, text);
    return fail_errno(err);
  }
  named.path.clear();
  // The lock goes with the last descriptor; the file now has its final name.
  if (::close(fd->release()) != 0) return fail_errno(errno);

  // Make the rename itself durable; the new file is in place either way.
  if (UniqueFd dir(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
    ::fsync(dir.get());
  return {};
}

}  // namespace

Result<Config> load_config(const std::filesystem::path& path) {
  if (auto target = link_target(path)) remove_stale_temps(*target);
  auto bytes = read_text_file(path);
  if (!bytes) return std::unexpected(bytes.error());

  toml::table root;
  try {
    root = toml::parse(std::string_view(*bytes), std::string_view(path.native()));
  } catch (const toml::parse_error& error) {
    return fail(located_text(error.description(), error.source(), *bytes, {}));
  } catch (const std::exception& error) {
    return fail(escaped_controls(error.what()));
  }

  auto mapped = map_config(root);
  if (!mapped)
    return fail(located_text(mapped.error().message, mapped.error().region, *bytes, mapped.error().path));
  return std::move(*mapped);
}

Result<void> save_config(const Config& config, const std::filesystem::path& path) {
  if (!is_valid_utf8(config.backup.directory.native())) return fail("path contains invalid UTF-8 characters");
  // Any other text that is not UTF-8 could not be read back as written.
  for (const std::string* text : {&config.player.command, &config.player.browser, &config.ui.theme}) {
    if (!is_valid_utf8(*text)) return fail("string contains invalid UTF-8 characters");
  }
  std::string text;
  try {
    text = config_text(config);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  auto target = link_target(path);
  if (!target) return std::unexpected(target.error());
  remove_stale_temps(*target);
  return replace_file(*target, text);
}

}  // namespace qf
