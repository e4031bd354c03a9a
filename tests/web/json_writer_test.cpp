#include "web/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace qf
