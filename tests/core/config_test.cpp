/*
 * Checks which TOML texts load_config accepts, how its errors are worded and placed, and what
 * save_config leaves on disk when it succeeds, fails or is killed. The file tests work in a
 * temporary folder of their own, where small helpers write and read raw bytes and list the names,
 * so that leftover temporary files are noticed. Saves are compared with one expected text and
 * often loaded again, which ties the two functions together. Whatever could hang, needs fewer
 * rights, lowers a process limit or dies half-way runs in a child process, so the test process
 * itself stays as it was.
 */
#include "config.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_run.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

namespace fs = std::filesystem;
using qf::testing::run_in_child;
using qf::testing::TempDir;

// Binary mode keeps NULs and invalid UTF-8 as given, and an existing file is cut to nothing first.
// The stream closes on return, so the bytes are in the file before the next load opens it.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, which then differs from the expected text
// instead of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sorted, because a folder is listed in no particular order. Names starting with a dot are
// included, so the hidden temporary files of a save count too.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts from the defaults with the directory "videos", so a case states only the fields its text
// changes.
Config with(const std::function<void(Config&)>& edit) {
  Config config = config_with_directory("videos");
  edit(config);
  return config;
}

Config plain(const std::string& directory = "videos") { return config_with_directory(directory); }

// Where a mapping or syntax error must point: line and column in the header, the line shown below.
struct At {
  std::size_t line = 0;
  std::size_t column = 0;
};

// One row of the table. With `config` set the load must succeed and the other expectations are not
// looked at; without it the load must fail.
struct LoadCase {
  std::string name;
  std::string text;
  std::optional<Config> config;  // the expected record, or else the error below
  std::string message;  // the error's message; empty for a syntax error (its wording is the reader's)
  At at;                // line 0: the text carries no position and is the message alone
};

// Runs every text through a real file. The groups cover required fields, integer ranges (65535 is
// a port, 70000 is not), wrong kinds of value, sections written as arrays, and files with two
// problems, where the one that comes first in the file is reported.
TEST(LoadConfig, FileTextTable) {
  // Columns count characters, not bytes: in the last case the é before the port takes two bytes,
  // yet the value is reported at column 25 and not 26.
  const std::vector<LoadCase> cases = {
      {"empty file", "", {}, "missing field `backup`", {}},
      {"only comments", "# nothing\n\n   # here\n", {}, "missing field `backup`", {}},
      {"only backup", "[backup]\ndirectory = \"videos\"\n", plain(), "", {}},
      {"backup without directory", "[backup]\nother = 1\n", {}, "missing field `directory`", {1, 1}},
      {"directory key case", "[backup]\nDirectory = \"x\"\n", {}, "missing field `directory`", {1, 1}},
      {"empty directory", "backup = { directory = \"\" }\n", plain(""), "", {}},
      {"player with only command",
       "[backup]\ndirectory = \"videos\"\n[player]\ncommand = \"vlc\"\n",
       with([](Config& c) { c.player.command = "vlc"; }),
       "",
       {}},
      {"texts kept exactly",
       "[backup]\ndirectory = \"  Vidéos 🔍 \"\n[player]\ncommand = \" MPV \"\nbrowser = \"\"\n[ui]\ntheme = "
       "\"Solarized\"\n",
       with([](Config& c) {
         // The blanks around the text stay and nothing is trimmed or lower-cased; the same goes
         // for the command and the theme.
         c.backup.directory = "  Vidéos 🔍 ";
         // An empty browser given in the file stays empty and is not replaced by the default.
         c.player = {" MPV ", ""};
         c.ui.theme = "Solarized";
       }),
       "",
       {}},
      {"dotted keys",
       "backup.directory = \"videos\"\nscheduler.enabled = true\n",
       with([](Config& c) { c.scheduler.enabled = true; }),
       "",
       {}},
      {"port too large",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = 70000\n",
       {},
       "invalid value: integer `70000`, expected u16",
       {4, 8}},
      {"port negative",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = -1\n",
       {},
       "invalid value: integer `-1`, expected u16",
       {4, 8}},
      {"port zero",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = 0\n",
       with([](Config& c) { c.web.port = 0; }),
       "",
       {}},
      {"port largest",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = 65535\n",
       with([](Config& c) { c.web.port = 65535; }),
       "",
       {}},
      {"port as string",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = \"8080\"\n",
       {},
       "invalid type: string \"8080\", expected u16",
       {4, 8}},
      {"port as float",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = 8080.0\n",
       {},
       "invalid type: floating point `8080.0`, expected u16",
       {4, 8}},
      {"port as fraction",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = 1.5\n",
       {},
       "invalid type: floating point `1.5`, expected u16",
       {4, 8}},
      {"port as date",
       "[backup]\ndirectory = \"videos\"\n[web]\nport = 1979-05-27\n",
       {},
       "invalid type: map, expected u16",
       {4, 8}},
      {"interval zero",
       "[backup]\ndirectory = \"videos\"\n[scheduler]\ninterval_hours = 0\n",
       with([](Config& c) { c.scheduler.interval_hours = 0; }),
       "",
       {}},
      {"interval largest",
       "[backup]\ndirectory = \"videos\"\n[scheduler]\ninterval_hours = 4294967295\n",
       with([](Config& c) { c.scheduler.interval_hours = 4294967295u; }),
       "",
       {}},
      {"interval too large",
       "[backup]\ndirectory = \"videos\"\n[scheduler]\ninterval_hours = 4294967296\n",
       {},
       "invalid value: integer `4294967296`, expected u32",
       {4, 18}},
      {"enabled as integer",
       "[backup]\ndirectory = \"videos\"\n[scheduler]\nenabled = 1\n",
       {},
       "invalid type: integer `1`, expected a boolean",
       {4, 11}},
      {"enabled as text with quotes",
       "[backup]\ndirectory = \"videos\"\n[scheduler]\nenabled = 'say \"hi\"\\'\n",
       {},
       "invalid type: string \"say \\\"hi\\\"\\\\\", expected a boolean",
       {4, 11}},
      {"command as boolean",
       "[backup]\ndirectory = \"videos\"\n[player]\ncommand = true\n",
       {},
       "invalid type: boolean `true`, expected a string",
       {4, 11}},
      {"theme as array",
       "[backup]\ndirectory = \"videos\"\n[ui]\ntheme = [\"a\"]\n",
       {},
       "invalid type: sequence, expected a string",
       {4, 9}},
      {"theme as inline table",
       "[backup]\ndirectory = \"videos\"\n[ui]\ntheme = { a = 1 }\n",
       {},
       "invalid type: map, expected a string",
       {4, 9}},
      {"directory as integer",
       "[backup]\ndirectory = 5\n",
       {},
       "invalid type: integer `5`, expected path string",
       {2, 13}},
      {"web as integer",
       "web = 9000\n[backup]\ndirectory = \"videos\"\n",
       {},
       "invalid type: integer `9000`, expected struct WebSection",
       {1, 7}},
      {"player as string",
       "player = \"mpv\"\n[backup]\ndirectory = \"videos\"\n",
       {},
       "invalid type: string \"mpv\", expected struct PlayerSection",
       {1, 10}},
      {"backup as boolean",
       "backup = false\n",
       {},
       "invalid type: boolean `false`, expected struct BackupSection",
       {1, 10}},
      {"table named Backup", "[Backup]\ndirectory = \"videos\"\n", {}, "missing field `backup`", {}},
      {"unknown keys and tables ignored",
       "volume = 3\n[backup]\ndirectory = \"videos\"\nextra = [1, 'x']\n[player]\nvolume = 11\n[other]\nport "
       "= "
       "\"x\"\n[web.nested]\nport = true\n",
       plain(),
       "",
       {}},
      {"backup as empty array",
       "backup = []\n",
       {},
       "invalid length 0, expected struct BackupSection with 1 element",
       {1, 10}},
      {"backup as array", "backup = [\"videos\", 5, true]\n", plain(), "", {}},
      {"backup array of wrong kind",
       "backup = [5]\n",
       {},
       "invalid type: integer `5`, expected path string",
       {1, 11}},
      {"player as array",
       "backup = [\"videos\"]\nplayer = [\"vlc\"]\n",
       with([](Config& c) { c.player.command = "vlc"; }),
       "",
       {}},
      {"web as array",
       "backup = [\"videos\"]\nweb = [9000, 1]\n",
       with([](Config& c) { c.web.port = 9000; }),
       "",
       {}},
      {"scheduler as array",
       "backup = [\"videos\"]\nscheduler = [true, 2]\n",
       with([](Config& c) {
         // The elements of an array fill the section's fields in their declared order: enabled
         // first, then the interval.
         c.scheduler = {true, 2};
       }),
       "",
       {}},
      {"ui as empty array", "backup = [\"videos\"]\nui = []\n", plain(), "", {}},
      {"player as array of tables",
       "[backup]\ndirectory = \"videos\"\n[[player]]\ncommand = \"vlc\"\n",
       {},
       "invalid type: map, expected a string",
       {3, 1}},
      {"scheduler as date-time",
       "scheduler = 1979-05-27T07:32:00Z\n[backup]\ndirectory = \"videos\"\n",
       plain(),
       "",
       {}},
      {"web as local time", "web = 07:32:00\n[backup]\ndirectory = \"videos\"\n", plain(), "", {}},
      {"backup as date", "backup = 1979-05-27\n", {}, "missing field `directory`", {1, 10}},
      {"two player tables", "[backup]\ndirectory = \"videos\"\n[player]\n[player]\n", {}, "", {4, 1}},
      {"key defined twice", "[backup]\ndirectory = \"a\"\ndirectory = \"b\"\n", {}, "", {3, 13}},
      {"syntax error", "[backup\n", {}, "", {1, 8}},
      {"port error before missing backup",
       "[web]\nport = 70000\n",
       {},
       "invalid value: integer `70000`, expected u16",
       {2, 8}},
      {"earlier table wins",
       "[web]\nport = 70000\n[backup]\n",
       {},
       "invalid value: integer `70000`, expected u16",
       {2, 8}},
      {"missing directory before later table",
       "[backup]\n[web]\nport = 70000\n",
       {},
       "missing field `directory`",
       {1, 1}},
      {"first of two problems in file order",
       "[web]\nport = 70000\n[scheduler]\nenabled = 1\n",
       {},
       "invalid value: integer `70000`, expected u16",
       {2, 8}},
      {"first of two problems, reversed",
       "[scheduler]\nenabled = 1\n[web]\nport = 70000\n",
       {},
       "invalid type: integer `1`, expected a boolean",
       {2, 11}},
      {"keys in file order, not by name",
       "[backup]\ndirectory = \"v\"\n[scheduler]\ninterval_hours = -1\nenabled = 1\n",
       {},
       "invalid value: integer `-1`, expected u32",
       {4, 18}},
      {"column counts characters",
       "backup.directory = \"v\"\nweb = { \"é\" = 1, port = 70000 }\n",
       {},
       "invalid value: integer `70000`, expected u16",
       {2, 25}},
  };

  const TempDir dir;
  // One file serves all cases, as write_file cuts off what the case before left in it.
  const fs::path file = dir.path() / "config.toml";
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.text);
    const Result<Config> loaded = load_config(file);
    // Comparing whole records also catches a text that changes a field it does not mention.
    if (c.config) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
      EXPECT_EQ(*loaded, *c.config);
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    const std::string& text = loaded.error().text;
    // Errors without a position, such as a missing [backup] table, must be the bare message with
    // no header around it.
    if (c.at.line == 0) {
      EXPECT_EQ(text, c.message);
      continue;
    }
    // Framing: the position header, then the offending line, then the message on the last line.
    const std::string header = "TOML parse error at line " + std::to_string(c.at.line) + ", column " +
                               std::to_string(c.at.column) + "\n";
    EXPECT_EQ(text.substr(0, header.size()), header) << text;
    std::istringstream lines(c.text);
    std::string offending;
    for (std::size_t i = 0; i < c.at.line; ++i) std::getline(lines, offending);
    EXPECT_NE(text.find(std::to_string(c.at.line) + " | " + offending + "\n"), std::string::npos) << text;
    // Takes what follows the last newline; in a text without any, rfind gives npos, npos + 1 is 0,
    // and the whole text is compared.
    const std::string last = text.substr(text.rfind('\n') + 1);
    // Syntax errors are worded by the TOML reader, so it is enough that some message is there.
    if (c.message.empty()) {
      EXPECT_FALSE(last.empty()) << text;
    } else {
      EXPECT_EQ(last, c.message) << text;
    }
  }
}

// The tab counts as one character, which puts the value at column 9. The marker line repeats the
// tab instead of using blanks, so the carets line up whatever width a tab has, with one caret for
// each of the five digits.
TEST(LoadConfig, MarkerSitsUnderTheValue) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  write_file(file, "[backup]\ndirectory = \"v\"\n[web]\n\tport = 70000\n");
  const Result<Config> loaded = load_config(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text,
            "TOML parse error at line 4, column 9\n"
            "  |\n"
            "4 | \tport = 70000\n"
            "  | \t       ^^^^^\n"
            "invalid value: integer `70000`, expected u16");
}

TEST(LoadConfig, FileProblemsAreInputOutputErrors) {
  const TempDir dir;
  const Result<Config> missing = load_config(dir.path() / "config.toml");
  ASSERT_FALSE(missing.has_value());
  // Errors of the system are passed on in its own words, without the framing used for TOML errors.
  EXPECT_EQ(missing.error().text, std::strerror(ENOENT));

  // Not UTF-8: refused before the reader sees it, even where the bytes sit in a comment.
  write_file(dir.path() / "latin1.toml", "# caf\xe9\n[backup]\ndirectory = \"videos\"\n");
  const Result<Config> latin1 = load_config(dir.path() / "latin1.toml");
  ASSERT_FALSE(latin1.has_value());
  EXPECT_EQ(latin1.error().text, "stream did not contain valid UTF-8");

  // A folder can be opened for reading on Linux and fails only when it is read, so this is a
  // different path from the missing file.
  const Result<Config> folder = load_config(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().text, std::strerror(EISDIR));
}

TEST(LoadConfig, FilesThatAreNotRegularAreUnreadableWithoutBlocking) {
  // Opening a FIFO for reading waits for a writer, for ever: the load runs in a child so that
  // a hang fails the test instead of stopping it.
  const TempDir dir;
  // The name is that of an ordinary configuration file, so the kind of file has to be found out by
  // asking the system.
  const fs::path fifo = dir.path() / "config.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(dir.path() / "real.toml", "[backup]\ndirectory = \"videos\"\n");
  fs::create_symlink(dir.path() / "real.toml", dir.path() / "link.toml");
  // False keeps the user the test runs as, since no permission matters here. The child's findings
  // come back as one string.
  const auto outcome = run_in_child(false, [&]() -> std::optional<std::string> {
    std::string seen;
    // Each of these would go wrong if simply read: the FIFO waits for a writer, /dev/null looks
    // like an empty file, and /dev/zero has no end.
    for (const fs::path& path : {fifo, fs::path("/dev/null"), fs::path("/dev/zero")}) {
      const Result<Config> loaded = load_config(path);
      seen += loaded.has_value() ? "loaded;" : loaded.error().text + ";";
    }
    // A link to a regular file is that file.
    const Result<Config> linked = load_config(dir.path() / "link.toml");
    seen += linked.has_value() ? linked->backup.directory.native() : linked.error().text;
    return seen;
  });
  // Three refusals and then the directory read through the link. A child that hands back no text
  // fails the comparison as well.
  EXPECT_EQ(outcome, "not a regular file;not a regular file;not a regular file;videos");
}

TEST(LoadConfig, DirectoryKeepsANulByte) {
  // Cut at the NUL, the path would name another folder; the consumers refuse it whole.
  const TempDir dir;
  // The file holds the TOML escape for the NUL, not the byte itself, so the file is valid and the
  // NUL comes into being when the string is read.
  write_file(dir.path() / "config.toml", "[backup]\ndirectory = \"lib\\u0000/other\"\n");
  const Result<Config> loaded = load_config(dir.path() / "config.toml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
  // The length is given because a plain literal would end at the NUL: 3 characters, the NUL and 6
  // more make 10.
  EXPECT_EQ(loaded->backup.directory.native(), std::string("lib\0/other", 10));
}

TEST(LoadConfig, ControlCharactersAreShownEscapedAndTheTextWhole) {
  // A NUL would end the text where it is printed; other controls would act on the terminal.
  struct Case {
    std::string name;
    std::string file;
    std::string text;
  };
  const std::string prohibited =
      "Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly "
      "prohibited";
  // The header's column counts characters of the file, the marker follows the line as shown. In
  // the second case the escape character is at column 10, but the control before it is shown with
  // six characters, so the marker stands five places further right, under place 15.
  const Case cases[] = {
      {"a NUL in a string", std::string("[backup]\ndirectory = \"a\0b\"\n", 26),
       "TOML parse error at line 2, column 15\n"
       "  |\n"
       "2 | directory = \"a\\0b\"\n"
       "  |               ^\n" +
           prohibited},
      {"an escape sequence after a C1 control",
       "[backup]\ndirectory = \"v\"\n[web]\nport = \"\xc2\x9b\x1b[31m\"\n",
       "TOML parse error at line 4, column 10\n"
       "  |\n"
       "4 | port = \"\\u{9b}\\u{1b}[31m\"\n"
       "  |               ^\n" +
           prohibited},
      // The marker stays under the value when escapes before it widen the line.
      {"a C1 control before the value",
       "web = { \"\xc2\x85\" = 1, port = 70000 }\n[backup]\ndirectory = \"v\"\n",
       "TOML parse error at line 1, column 25\n"
       "  |\n"
       "1 | web = { \"\\u{85}\" = 1, port = 70000 }\n"
       "  |                              ^^^^^\n"
       "invalid value: integer `70000`, expected u16"},
  };
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.file);
    const Result<Config> loaded = load_config(file);
    ASSERT_FALSE(loaded.has_value());
    // The whole text is compared, so a control character left unescaped anywhere in it fails the
    // case.
    EXPECT_EQ(loaded.error().text, c.text);
  }
}

// The exact bytes a save writes for the defaults with the directory /srv/videos. Several tests
// compare against it, so a change to a default value or to the order or layout of the output has
// to be made here too.
constexpr const char* kDefaultsText =
    "[backup]\n"
    "directory = \"/srv/videos\"\n"
    "\n"
    "[player]\n"
    "command = \"mpv\"\n"
    "browser = \"firefox\"\n"
    "\n"
    "[ui]\n"
    "theme = \"dark\"\n"
    "\n"
    "[scheduler]\n"
    "enabled = false\n"
    "interval_hours = 24\n"
    "\n"
    "[web]\n"
    "port = 8080\n";

TEST(SaveConfig, DefaultsWriteFiveTablesAndSevenKeys) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  const Config config = config_with_directory("/srv/videos");
  ASSERT_TRUE(save_config(config, file).has_value());
  EXPECT_EQ(read_file(file), kDefaultsText);
  const Result<Config> loaded = load_config(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
  // What was written must also read back as the same record; the byte comparison alone would not
  // show that load_config agrees.
  EXPECT_EQ(*loaded, config);
  // The save's temporary file must be gone, leaving the one name.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(SaveConfig, RoundTripsAwkwardValues) {
  // Three records chosen for the edges: both quote kinds and control characters, the largest
  // integers of both ranges, empty texts and zeros, and a path with a NUL in it.
  const std::vector<Config> configs = {
      with([](Config& c) {
        // Backslashes, both kinds of quote and a run of three single quotes: no TOML literal
        // string can hold this as it stands, so the writer has to escape.
        c.backup.directory = "C:\\videos\\\"quoted\" 'single' '''";
        c.player = {"mpv --flag=\"x\"", "\"\"\""};
        // A newline, a carriage return, DEL and a control character have to come back as the same
        // bytes, so they must be written as escapes.
        c.ui.theme = "line\nbreak\ttab\r\x7f\x01";
        c.scheduler = {true, 4294967295u};
        c.web.port = 65535;
      }),
      with([](Config& c) {
        c.backup.directory = "";
        c.player = {"", "none"};
        c.ui.theme = "Vidéos 🔍 💬 📁 ς";
        c.scheduler = {false, 0};
        c.web.port = 0;
      }),
      with([](Config& c) { c.backup.directory = std::string("nul\0byte", 8); }),
  };
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  for (const Config& config : configs) {
    SCOPED_TRACE(config.ui.theme);
    // Every record is saved over the one before, so this also covers replacing a file with a
    // longer or shorter one.
    ASSERT_TRUE(save_config(config, file).has_value());
    const Result<Config> loaded = load_config(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    EXPECT_EQ(*loaded, config);
  }
}

// A Config has no place for comments or unknown keys, so they are lost between load and save. The
// [player] table holds nothing but an unknown key and therefore gives the default command and
// browser, which is why the result is the plain default text.
TEST(SaveConfig, SaveDropsIgnoredKeys) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  write_file(file, "# mine\nvolume = 3\n[backup]\ndirectory = \"/srv/videos\"\n[player]\nvolume = 11\n");
  const Result<Config> loaded = load_config(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
  ASSERT_TRUE(save_config(*loaded, file).has_value());
  EXPECT_EQ(read_file(file), kDefaultsText);
}

TEST(SaveConfig, InvalidUtf8LeavesOldFile) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  write_file(file, "old");
  // The literal is split because a hexadecimal escape takes all the hex digits that follow, and
  // the "e" of "eos" is one.
  const Config directory = config_with_directory(
      "/srv/vid\xff"
      "eos");
  const Result<void> saved = save_config(directory, file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, "path contains invalid UTF-8 characters");

  Config command = config_with_directory("/srv/videos");
  // The byte C3 begins a two-byte character whose second byte is absent. Unlike the path above,
  // this is an ordinary text field, so both kinds are covered.
  command.player.command = "mp\xc3";
  EXPECT_FALSE(save_config(command, file).has_value());

  // After both refusals the old bytes are still there and no temporary file lies beside them.
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

// The save does not create the folder. It reports the system's error, and the folder must still be
// absent afterwards.
TEST(SaveConfig, MissingFolderIsSystemError) {
  const TempDir dir;
  const fs::path file = dir.path() / "absent" / "config.toml";
  const Result<void> saved = save_config(config_with_directory("/srv/videos"), file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, std::strerror(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

// Covers both ways of writing. Where the folder takes no new files the save must write into the
// existing file, and where the file itself is read-only it must be refused, even if the folder
// would allow replacing it.
TEST(SaveConfig, ReadOnlyFolderIsWrittenInPlaceAndUnwritableFilesRefused) {
  const TempDir dir;
  const fs::path locked = dir.path() / "locked";
  const fs::path open = dir.path() / "open";
  fs::create_directory(locked);
  fs::create_directory(open);
  // Longer than what is saved, so that a tail left in place would show.
  write_file(locked / "config.toml", "# " + std::string(10000, 'x') + "\n");
  // Neither the folder nor the file can be written, so no way is left for this save.
  write_file(locked / "read-only.toml", "old");
  write_file(open / "config.toml", "old");
  // Others may enter and list, so the unprivileged child reaches the files; it may write only
  // locked/config.toml, and create nothing in `locked`.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(open, fs::perms::all);
  fs::permissions(locked / "config.toml",
                  fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
  // Readable by everyone and writable by no one, used for one file in each folder.
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(locked / "read-only.toml", read_only);
  fs::permissions(open / "config.toml", read_only);
  // Without root the child cannot become another user and stays the owner of the folder, so the
  // owner's write bit has to go as well for the folder to be locked.
  if (::geteuid() != 0) fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  struct stat before {};
  // The inode and mode from before the save tell afterwards whether the same file was written or a
  // new one put in its place.
  ASSERT_EQ(::stat((locked / "config.toml").c_str(), &before), 0);

  // Root's writes ignore permission bits; the child gives its rights away so that they bind.
  const auto report = run_in_child(true, [&] {
    const Config config = config_with_directory("/srv/videos");
    // Brings each outcome into text, so that four results can leave the child in one string.
    auto text = [](const Result<void>& r) { return r ? std::string("ok") : r.error().text; };
    return text(save_config(config, locked / "config.toml")) + "|" +
           text(save_config(config, locked / "new.toml")) + "|" +
           text(save_config(config, locked / "read-only.toml")) + "|" +
           text(save_config(config, open / "config.toml"));
  });
  // Put back before anything can end the test, so that the temporary folder can be emptied when
  // the test is over.
  fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
  if (!report)
    GTEST_SKIP() << "cannot run the save as an unprivileged user, and root's writes ignore permissions";
  const std::string denied = std::strerror(EACCES);
  // In the order of the calls: written in place, no new file in the locked folder, and both
  // read-only files refused. The last one matters most, since its folder is open and a rename over
  // the file would have worked.
  EXPECT_EQ(*report, "ok|" + denied + "|" + denied + "|" + denied);
  // Equal to the last byte, so the rest of the 10000 characters that stood there is gone.
  EXPECT_EQ(read_file(locked / "config.toml"), kDefaultsText);
  struct stat after {};
  ASSERT_EQ(::stat((locked / "config.toml").c_str(), &after), 0);
  // The same inode means the text went into the existing file, so its owner, mode and other links
  // stay as they were.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  const Result<Config> loaded = load_config(locked / "config.toml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
  EXPECT_EQ(*loaded, config_with_directory("/srv/videos"));
  EXPECT_EQ(read_file(locked / "read-only.toml"), "old");
  EXPECT_EQ(read_file(open / "config.toml"), "old");
  // Nothing was created in either folder, neither new.toml nor a temporary file.
  EXPECT_EQ(names_in(locked), (std::vector<std::string>{"config.toml", "read-only.toml"}));
  EXPECT_EQ(names_in(open), std::vector<std::string>{"config.toml"});
}

// Whether `pid` has a file in `folder` open: a save's temporary file, while it is written.
bool has_file_open_in(pid_t pid, const fs::path& folder) {
  // With an error code, a process that is already gone gives an empty listing instead of an
  // exception.
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    // The entries are links to the open files. A descriptor may be closed between the listing and
    // this call, in which case it is passed over.
    const fs::path target = fs::read_symlink(fd.path(), link_ec);
    // The added slash keeps a folder whose name merely begins the same from matching: /tmp/ab/x is
    // not in /tmp/a.
    if (!link_ec && target.native().starts_with(folder.native() + "/")) return true;
  }
  return false;
}

// A save may be killed at any moment, so it must never show a half-written config.toml. The child
// saves, the parent kills it, and the next load must find a complete file.
TEST(SaveConfig, KilledSavesLeaveTheOldOrTheNewFileAndNothingElse) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  const Config old_config = config_with_directory("/srv/old");
  ASSERT_TRUE(save_config(old_config, file).has_value());
  Config big = config_with_directory("/srv/new");
  // 16 MiB of text, so that building and writing it take long enough for a kill to land in
  // between.
  big.player.command = std::string(16 << 20, 'm');
  // Killed at fixed moments (building the text, writing it) and once the temporary file is open.
  constexpr int kWhileWriting = -1;
  for (const int delay_ms : {0, 30, 150, kWhileWriting}) {
    SCOPED_TRACE(delay_ms);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      (void)save_config(big, file);
      ::_exit(0);
    }
    if (delay_ms == kWhileWriting) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int status = 0;
      // Waits until the temporary file is open. It also stops when the child has already ended,
      // where waitpid no longer gives 0, or when 20 seconds have passed, so a missed moment cannot
      // hang the test.
      while (!has_file_open_in(pid, dir.path()) && ::waitpid(pid, &status, WNOHANG) == 0 &&
             std::chrono::steady_clock::now() < deadline) {
        // A short pause, as the file is open only for a moment.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // kill only sends the signal; the child must be gone before the folder is looked at, or it
    // could still be writing. The wait is repeated when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The next start finds one of the two files whole, and nothing beside it.
    const Result<Config> loaded = load_config(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    // Either is right, depending on how far the child came. Once a round has completed its save,
    // the later rounds start from the new file.
    EXPECT_TRUE(*loaded == old_config || *loaded == big);
    // Listed after the load on purpose: the kill may leave a temporary file, and it is the load
    // that clears it away.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
  }
}

TEST(SaveConfig, LeftoversOfDeadSavesGoAtTheNextStartOrSave) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  ASSERT_TRUE(save_config(config_with_directory("/srv/videos"), file).has_value());
  // Temporary files as a killed save leaves them, one of a save still running (it holds its lock),
  // and one that belongs to another file.
  const std::string dead = ".config.toml.tmp-00000000deadbeef";
  // Same pattern as the dead one, so the name does not tell them apart; only the lock does.
  const std::string running = ".config.toml.tmp-000000000000a11e";
  const std::string other = ".other.toml.tmp-0000000000000001";
  write_file(dir.path() / running, "part");
  write_file(dir.path() / other, "part");
  // An flock belongs to the open file and not to the process, so this lock also stands against
  // load_config and save_config, which open the file anew within the same process.
  const int holder = ::open((dir.path() / running).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // Both entry points have to clean up, so the same check runs once for each.
  const std::vector<std::pair<std::string, std::function<bool()>>> steps = {
      {"load", [&] { return load_config(file).has_value(); }},
      {"save", [&] { return save_config(config_with_directory("/srv/videos"), file).has_value(); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    // Made again for every step, because the step before has removed it.
    write_file(dir.path() / dead, "part");
    ASSERT_TRUE(step());
    // The dead one is gone; the locked one and the one named after another file remain. The dot
    // sorts before letters, which puts config.toml last.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{running, other, "config.toml"}));
  }
  ::close(holder);
  // Closing the descriptor gave up the lock, so the file of the running save now counts as dead
  // and goes too, while the other file's is still left alone.
  ASSERT_TRUE(load_config(file).has_value());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{other, "config.toml"}));
}

// A save that puts a new file in place has to carry over the old file's mode; otherwise a file
// closed to others would be opened up by saving.
TEST(SaveConfig, KeepsPermissionBitsOfExistingFile) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  write_file(file, "old");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(save_config(config_with_directory("/srv/videos"), file).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type, which st_mode also holds, and keeps the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(file), kDefaultsText);
}

TEST(SaveConfig, NewFileGetsModeLessUmask) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  // With this mask a new file asked for with 0666 ends up as 0640: the group loses writing and
  // others lose everything. A mode set without regard to the mask would show.
  const mode_t old_mask = ::umask(027);
  const Result<void> saved = save_config(config_with_directory("/srv/videos"), file);
  ::umask(old_mask);
  // Checked after the mask is back, since a failing ASSERT leaves the test at once and the mask
  // applies to the whole process.
  ASSERT_TRUE(saved.has_value()) << saved.error().text;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Configuration files are often links into another folder. The save has to follow the chain from
// config.toml over current.toml to the real file and replace that one, not the links.
TEST(SaveConfig, WritesThroughSymbolicLinks) {
  const TempDir dir;
  fs::create_directory(dir.path() / "dotfiles");
  const fs::path target = dir.path() / "dotfiles" / "quillfern.toml";
  write_file(target, "old");
  ::chmod(target.c_str(), 0600);
  const fs::path middle = dir.path() / "dotfiles" / "current.toml";
  fs::create_symlink("quillfern.toml", middle);  // relative to the link's own folder
  const fs::path link = dir.path() / "config.toml";
  // The second link of the chain, this one with an absolute path, so both kinds are followed.
  fs::create_symlink(middle, link);

  const Config config = config_with_directory("/srv/videos");
  ASSERT_TRUE(save_config(config, link).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(middle));
  EXPECT_EQ(read_file(target), kDefaultsText);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mode kept is that of the file at the end of the chain.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The folder of the real file must be free of leftovers too, as that is where the new text ended
  // up.
  EXPECT_EQ(names_in(dir.path() / "dotfiles"), (std::vector<std::string>{"current.toml", "quillfern.toml"}));

  // A dangling link: the save creates the file it names.
  const fs::path dangling = dir.path() / "dangling.toml";
  fs::create_symlink("made.toml", dangling);
  ASSERT_TRUE(save_config(config, dangling).has_value());
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(read_file(dir.path() / "made.toml"), kDefaultsText);

  const fs::path loop = dir.path() / "loop.toml";
  // A link to itself: following it has to end with the system's error instead of going round for
  // ever.
  fs::create_symlink("loop.toml", loop);
  const Result<void> looped = save_config(config, loop);
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error().text, std::strerror(ELOOP));
}

TEST(SaveConfig, FailedReplaceLeavesNoTemporaryFile) {
  const TempDir dir;
  // A folder stands where the file should go, and a file cannot be renamed onto a folder.
  fs::create_directory(dir.path() / "config.toml");
  const Result<void> saved = save_config(config_with_directory("/srv/videos"), dir.path() / "config.toml");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, std::strerror(EISDIR));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(SaveConfig, DiskFullPartWayKeepsOldFile) {
  const TempDir dir;
  const fs::path file = dir.path() / "config.toml";
  write_file(file, "[backup]\ndirectory = \"old\"\n");
  // A file-size limit makes the write stop part-way, as a full disk would.
  const auto report = run_in_child(false, [&] {
    // By default this signal ends the process when it writes past the limit. Ignored, it lets the
    // write fail with EFBIG, so the save can go on to report the error and clean up.
    std::signal(SIGXFSZ, SIG_IGN);
    // 20 bytes are fewer than the text to be saved, so the write starts and then fails. The limit
    // is set in the child, as it would otherwise bind every later write of the test process.
    const rlimit limit{20, 20};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    const Result<void> saved = save_config(config_with_directory("/srv/videos"), file);
    return saved ? std::string("ok") : saved.error().text;
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report, std::strerror(EFBIG));
  // The old file is whole because the failing write went to another file.
  EXPECT_EQ(read_file(file), "[backup]\ndirectory = \"old\"\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

// The defaults are spelled out here as well as in the saved text, so a change to one of them shows
// up on its own and not just as a difference in a file.
TEST(ConfigDefaults, SectionsAndDirectory) {
  const Config config = config_with_directory("/base/channels");
  EXPECT_EQ(config.backup.directory, fs::path("/base/channels"));
  EXPECT_EQ(config.player, (PlayerSection{"mpv", "firefox"}));
  EXPECT_EQ(default_player_section(), (PlayerSection{"mpv", "firefox"}));
  EXPECT_EQ(config.ui.theme, "dark");
  EXPECT_EQ(config.scheduler, (SchedulerSection{false, 24}));
  EXPECT_EQ(config.web.port, 8080);
}

}  // namespace
}  // namespace qf
