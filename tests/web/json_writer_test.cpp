/*
 * Checks the JSON writer against literal texts and against a slow byte-by-byte escaper. Scalar
 * tests hand a generic lambda to value_text, which runs it on a JsonRoom to learn the size and
 * then on a JsonCursor to produce the text, so the measured room is tested along with the output.
 * Record tests go through member tables and write_json_document instead.
 */
#include "web/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace qf {
namespace {

// One value through both passes: measured, then written into the room measured, with guard bytes
// behind it that must stay untouched. A string of only escaped bytes fills its room exactly.
template <class Write>
std::string value_text(Write write, bool exact = false) {
  // The callable runs twice, so it must make the same calls each time and accept either sink,
  // which is why callers pass lambdas with an auto& parameter. The room is an upper bound: fewer
  // bytes may be written, but never more.
  JsonRoom room;
  write(room);
  // For a room of 5 the buffer is 13 bytes, with bytes 5 to 12 as the guard; the cursor is told of
  // the first 5 alone.
  std::string out(room.size() + 8, '#');
  JsonCursor cursor(out.data(), room.size());
  write(cursor);
  const auto written = static_cast<std::size_t>(cursor.position() - out.data());
  if (exact) {
    EXPECT_EQ(written, room.size());
  }
  EXPECT_LE(written, room.size());
  EXPECT_EQ(out.substr(room.size()), "########");
  out.resize(written);
  return out;
}

std::string string_text(std::string_view text) {
  return value_text([&](auto& out) { out.string(text); });
}

struct StringCase {
  std::string_view input;
  std::string_view json;
};

TEST(JsonWriter, EscapesStrings) {
  const StringCase cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string_view("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"a/b", R"("a/b")"},
      {"Ünïcödé 🔍", R"("Ünïcödé 🔍")"},
  };
  for (const auto& c : cases) EXPECT_EQ(string_text(c.input), c.json) << c.input;
  // The longest escapes take the whole room the measuring pass gives a string.
  EXPECT_EQ(value_text([](auto& out) { out.string(std::string_view("\x00\x01\x1f", 3)); }, true),
            R"("\u0000\u0001\u001f")");
}

// A whole number keeps a point, so 212 reads 212.0, until the exponent form takes over between
// 1e15 and 1e16; small values turn to it between 0.00001 and 1.5e-7. Negative zero keeps its sign,
// and NaN and both infinities become null because JSON has no number for them.
TEST(JsonWriter, WritesDoublesShortestWithPoint) {
  const std::pair<double, std::string_view> cases[] = {
      {212.0, "212.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {61.5, "61.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, json] : cases) {
    EXPECT_EQ(value_text([v = value](auto& out) { out.real(v); }), json) << value;
  }
}

// Widened to double, 0.1f would need 0.10000000149011612 to read back, so these cases fail if
// real32 formats through 64 bits. One third stops at eight digits, 0.33333334.
TEST(JsonWriter, WritesFloatsAsTheShortest32BitText) {
  const std::pair<float, std::string_view> cases[] = {
      {0.1f, "0.1"},
      {0.0f, "0.0"},
      {1.0f, "1.0"},
      {0.425f, "0.425"},
      {1.0f / 3.0f, "0.33333334"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, json] : cases) {
    EXPECT_EQ(value_text([v = value](auto& out) { out.real32(v); }), json) << value;
  }
}

TEST(JsonWriter, WritesUnsignedIntegers) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "10"},
      {1000, "1000"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"}};
  for (const auto& [value, json] : cases) {
    EXPECT_EQ(value_text([v = value](auto& out) { out.u64(v); }), json) << value;
  }
}

// A record of every member kind, nested, through the table writer.
struct Inner {
  std::string name;
};

struct Sample {
  std::string text;
  std::optional<std::string> maybe_text;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> maybe_count;
  std::optional<double> seconds;
  float fraction = 0.0f;
  bool flag = false;
  std::vector<Inner> inner;
};

constexpr auto kInnerMembers =
    json_table(json_member<JsonKind::Text>("name", [](const Inner& i) { return i.name; }));

constexpr auto kSampleMembers = json_table(
    json_member<JsonKind::Text>(
        "text", [](const Sample& s) -> const auto& { return s.text; }),
    json_member<JsonKind::OptionalText>(
        "maybe_text", [](const Sample& s) -> const auto& { return s.maybe_text; }),
    json_member<JsonKind::Unsigned>("count", [](const Sample& s) { return s.count; }),
    json_member<JsonKind::OptionalUnsigned>("maybe_count", [](const Sample& s) { return s.maybe_count; }),
    json_member<JsonKind::OptionalDouble>("seconds", [](const Sample& s) { return s.seconds; }),
    json_member<JsonKind::Float>("fraction", [](const Sample& s) { return s.fraction; }),
    json_member<JsonKind::Boolean>("flag", [](const Sample& s) { return s.flag; }),
    json_member<JsonKind::Records>(
        "inner", [](const Sample& s) -> const auto& { return s.inner; }));

// write_json_document is given a record and no table; these overloads, picked by the record's
// type, supply it. Inner needs its own because the inner member holds a list of such records.
const auto& json_members(const Inner&) { return kInnerMembers; }
const auto& json_members(const Sample&) { return kSampleMembers; }

std::string document(const Sample& sample) {
  std::string json;
  write_json_document(sample, json);
  return json;
}

TEST(JsonWriter, WritesRecordsFromTheirTables) {
  Sample absent;
  EXPECT_EQ(document(absent),
            R"({"text":"","maybe_text":null,"count":0,"maybe_count":null,"seconds":null,"fraction":0.0,)"
            R"("flag":false,"inner":[]})");
  // The values follow Sample's field order. maybe_count is present and zero, so it must read 0 and
  // not null.
  const Sample present{"a\"b", "c\nd", 7, 0, 61.5, 0.1f, true, {{"x"}, {"y\ty"}}};
  EXPECT_EQ(document(present),
            R"({"text":"a\"b","maybe_text":"c\nd","count":7,"maybe_count":0,"seconds":61.5,"fraction":0.1,)"
            R"("flag":true,"inner":[{"name":"x"},{"name":"y\ty"}]})");
  // The old content is longer than the document, so any part left behind would show after the
  // closing brace.
  std::string reused(1000, '#');
  write_json_document(present, reused);
  EXPECT_EQ(reused, document(present));
}

// Byte by byte, the way the escapes are specified.
std::string reference_escape(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, 0xff is -1 and would pass the test below 0x20; as unsigned char it is
    // 255 and is copied as it stands.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte == '\b') {
      out += "\\b";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\f') {
      out += "\\f";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every length up to past two blocks, with each byte that needs an escape at every position, and
// bytes just beside them (0x20, 0x7f, 0x80, 0xff) that do not.
TEST(JsonWriter, EscapesAtEveryPositionOfLongStrings) {
  const std::string specials = std::string("\"\\\b\t\n\f\r\x01\x1f", 9) + std::string(1, '\0');
  const std::string plain = std::string(" ~\x7f\x80\xff", 5);
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string base;
    // Every third byte comes from plain and the rest are 'a'. As 3 and 5 share no factor,
    // positions 0, 3, 6, 9 and 12 pick all five plain bytes.
    for (std::size_t i = 0; i < length; ++i) base += i % 3 == 0 ? plain[i % plain.size()] : 'a';
    std::vector<std::string> inputs = {base};
    for (std::size_t at = 0; at < length; ++at) {
      for (const char special : specials) {
        std::string text = base;
        text[at] = special;
        inputs.push_back(text);
        // A second special nine bytes on makes the writer return to plain bytes and then escape
        // again. Near the end it does not fit, and the same text is listed twice.
        if (at + 9 < length) text[at + 9] = special;
        inputs.push_back(text);
      }
    }
    for (const auto& text : inputs) EXPECT_EQ(string_text(text), reference_escape(text)) << length;
  }
}

}  // namespace
}  // namespace qf
