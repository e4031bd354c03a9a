#include "web/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace qf {
namespace {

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
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.input);
    EXPECT_EQ(out, c.json) << c.input;
  }
}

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
    std::string out;
    append_json_double(out, value);
    EXPECT_EQ(out, json) << value;
  }
}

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
    std::string out;
    append_json_float(out, value);
    EXPECT_EQ(out, json) << value;
  }
}

TEST(JsonWriter, WritesUnsignedAndOptionals) {
  std::string out;
  append_json_u64(out, 0);
  out += ',';
  append_json_u64(out, std::numeric_limits<std::uint64_t>::max());
  out += ',';
  append_json_optional_u64(out, std::nullopt);
  out += ',';
  append_json_optional_string(out, std::nullopt);
  out += ',';
  append_json_optional_string(out, std::string("x"));
  out += ',';
  append_json_bool(out, true);
  EXPECT_EQ(out, R"(0,18446744073709551615,null,null,"x",true)");
}

// Byte by byte, the way the escapes are specified.
std::string reference_escape(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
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
    for (std::size_t i = 0; i < length; ++i) base += i % 3 == 0 ? plain[i % plain.size()] : 'a';
    std::vector<std::string> inputs = {base};
    for (std::size_t at = 0; at < length; ++at) {
      for (const char special : specials) {
        std::string text = base;
        text[at] = special;
        inputs.push_back(text);
        if (at + 9 < length) text[at + 9] = special;
        inputs.push_back(text);
      }
    }
    for (const auto& text : inputs) {
      std::string out = "prefix";
      append_json_string(out, text);
      EXPECT_EQ(out, "prefix" + reference_escape(text)) << length;
    }
  }
}

}  // namespace
}  // namespace qf
