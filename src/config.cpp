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
#include <cstring>
#include <exception>
#include <limits>
#include <random>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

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

namespace {

// ---- Reading ----------------------------------------------------------------------------------

// A mapping problem: its message, where the value sits and the key path that leads to it.
struct Problem {
  std::string message;
  toml::source_region region;  // begin.line is 0 when the reader knows no position
  std::string path;
};

using Step = std::expected<void, Problem>;

std::string system_text(int err) { return std::strerror(err); }

// The value as the mapping's messages describe it: kind word, then the value itself.
std::string describe(const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::integer:
      return fmt::format("integer `{}`", value.as_integer()->get());
    case toml::node_type::floating_point: {
      const double number = value.as_floating_point()->get();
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

Problem invalid_type(const toml::node& value, std::string_view expected, const std::string& path) {
  return {fmt::format("invalid type: {}, expected {}", describe(value), expected), value.source(), path};
}

Step read_text(const toml::node& value, std::string& out, const std::string& path) {
  const auto* text = value.as_string();
  if (!text) return std::unexpected(invalid_type(value, "a string", path));
  out = text->get();
  return {};
}

Step read_path(const toml::node& value, std::filesystem::path& out, const std::string& path) {
  const auto* text = value.as_string();
  if (!text) return std::unexpected(invalid_type(value, "path string", path));
  out = std::filesystem::path(text->get());
  return {};
}

Step read_bool(const toml::node& value, bool& out, const std::string& path) {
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
  if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) {
    return std::unexpected(Problem{fmt::format("invalid value: {}, expected {}", describe(value), expected),
                                   value.source(), path});
  }
  out = static_cast<T>(number);
  return {};
}

template <class S>
struct Field {
  std::string_view key;
  Step (*read)(const toml::node&, S&, const std::string&);
};

// Each section's keys in the order of the file format; an array form reads them by position.
constexpr std::array<Field<BackupSection>, 1> kBackupFields{{
    {"directory", [](const toml::node& v, BackupSection& s,
                     const std::string& p) { return read_path(v, s.directory, p); }},
}};
constexpr std::array<Field<PlayerSection>, 2> kPlayerFields{{
    {"command",
     [](const toml::node& v, PlayerSection& s, const std::string& p) { return read_text(v, s.command, p); }},
    {"browser",
     [](const toml::node& v, PlayerSection& s, const std::string& p) { return read_text(v, s.browser, p); }},
}};
constexpr std::array<Field<UiSection>, 1> kUiFields{{
    {"theme",
     [](const toml::node& v, UiSection& s, const std::string& p) { return read_text(v, s.theme, p); }},
}};
constexpr std::array<Field<SchedulerSection>, 2> kSchedulerFields{{
    {"enabled", [](const toml::node& v, SchedulerSection& s,
                   const std::string& p) { return read_bool(v, s.enabled, p); }},
    {"interval_hours", [](const toml::node& v, SchedulerSection& s,
                          const std::string& p) { return read_unsigned(v, s.interval_hours, "u32", p); }},
}};
constexpr std::array<Field<WebSection>, 1> kWebFields{{
    {"port", [](const toml::node& v, WebSection& s,
                const std::string& p) { return read_unsigned(v, s.port, "u16", p); }},
}};

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The table's entries in the order the file first defines them (toml++ keeps them sorted by name).
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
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
Step read_section(const toml::node& value, const std::array<Field<S>, N>& fields,
                  std::string_view struct_name, bool first_required, const std::string& path, S& out) {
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
  bool backup_seen = false;
  for (const auto& [key, value] : in_file_order(root)) {
    const std::string name(key->str());
    Step step;
    if (name == "backup") {
      backup_seen = true;
      step = read_section(*value, kBackupFields, "struct BackupSection", true, name, config.backup);
    } else if (name == "player") {
      step = read_section(*value, kPlayerFields, "struct PlayerSection", false, name, config.player);
    } else if (name == "ui") {
      step = read_section(*value, kUiFields, "struct UiSection", false, name, config.ui);
    } else if (name == "scheduler") {
      step = read_section(*value, kSchedulerFields, "struct SchedulerSection", false, name, config.scheduler);
    } else if (name == "web") {
      step = read_section(*value, kWebFields, "struct WebSection", false, name, config.web);
    }
    if (!step) return std::unexpected(std::move(step.error()));
  }
  if (!backup_seen) return std::unexpected(Problem{"missing field `backup`", {}, {}});
  return config;
}

// Line `number` (1-based) of the document, without its line break.
std::string_view line_of(std::string_view document, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t end = document.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  std::string_view line = document.substr(start, document.find('\n', start) - start);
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

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Non-blocking so that opening a FIFO cannot hang start-up; it changes nothing for files.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(system_text(errno), errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(system_text(errno), errno);
  // A FIFO or a device would block or never end.
  if (S_ISDIR(st.st_mode)) return fail(system_text(EISDIR), EISDIR);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file", EINVAL);
  std::string bytes;
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_text(errno), errno);
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

// ---- Writing ----------------------------------------------------------------------------------

template <class T>
std::string key_line(std::string_view key, T&& value) {
  toml::table table;
  table.insert(key, std::forward<T>(value));
  std::ostringstream out;
  // Basic strings with escapes only: no literal or multi-line forms to trip a reader.
  out << toml::toml_formatter{table, toml::format_flags::allow_unicode_strings};
  return out.str() + "\n";
}

std::string config_text(const Config& config) {
  std::string text;
  text += "[backup]\n";
  text += key_line("directory", config.backup.directory.native());
  text += "\n[player]\n";
  text += key_line("command", config.player.command);
  text += key_line("browser", config.player.browser);
  text += "\n[ui]\n";
  text += key_line("theme", config.ui.theme);
  text += "\n[scheduler]\n";
  text += key_line("enabled", config.scheduler.enabled);
  text += key_line("interval_hours", static_cast<std::int64_t>(config.scheduler.interval_hours));
  text += "\n[web]\n";
  text += key_line("port", static_cast<std::int64_t>(config.web.port));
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
  return fail(system_text(ELOOP), ELOOP);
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

std::unexpected<Error> system_error(int err) { return fail(system_text(err), err); }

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
    if (::flock(unnamed.get(), LOCK_EX) != 0) return system_error(errno);
    return unnamed;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_error(errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = temp_candidate(target);
    UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) continue;
      return system_error(errno);
    }
    // Between creating and locking, another start may have taken it for a leftover.
    struct stat info {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &info) != 0 || info.st_nlink == 0)
      continue;
    named.path = std::move(candidate);
    return fd;
  }
  return system_error(EEXIST);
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
    if (errno != EEXIST) return system_error(errno);
  }
  return system_error(EEXIST);
}

// Writes `text` over the start of the file and cuts what is left of the old content.
Result<void> write_in_place(const std::filesystem::path& target, std::string_view text) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return system_error(errno);
  errno = 0;
  if (!write_all(fd.get(), text.data(), text.size())) return system_error(errno != 0 ? errno : EIO);
  if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) return system_error(errno);
  if (::fsync(fd.get()) != 0) return system_error(errno);
  if (::close(fd.release()) != 0) return system_error(errno);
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
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return system_error(errno);

  TempName named;
  auto fd = open_temp(target, named);
  if (!fd) {
    if (exists && S_ISREG(existing.st_mode) && folder_refuses(fd.error().code))
      return write_in_place(target, text);
    return std::unexpected(fd.error());
  }
  if (exists && S_ISREG(existing.st_mode) && ::fchmod(fd->get(), existing.st_mode & 07777) != 0) {
    return system_error(errno);
  }
  errno = 0;
  if (!write_all(fd->get(), text.data(), text.size())) return system_error(errno != 0 ? errno : EIO);
  if (::fsync(fd->get()) != 0) return system_error(errno);
  if (named.path.empty()) {
    if (auto linked = link_temp(fd->get(), target, named); !linked) return linked;
  }
  if (::rename(named.path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    // A sticky folder lets only the owner replace the file.
    if (exists && S_ISREG(existing.st_mode) && folder_refuses(err)) return write_in_place(target, text);
    return system_error(err);
  }
  named.path.clear();
  // The lock goes with the last descriptor; the file now has its final name.
  if (::close(fd->release()) != 0) return system_error(errno);

  // Make the rename itself durable; the new file is in place either way.
  if (UniqueFd dir(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
    ::fsync(dir.get());
  return {};
}

}  // namespace

Result<Config> load_config(const std::filesystem::path& path) {
  if (auto target = link_target(path)) remove_stale_temps(*target);
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8", EILSEQ);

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
