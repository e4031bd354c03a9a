/*
 * Pins down how a download request's body is judged: first whether its content type counts as
 * JSON, then whether the text yields a url, and otherwise which status and exact message come
 * back. Most cases sit in tables that a loop runs through one by one. The messages include line
 * and column, so a change in where the reader stops shows up as a failure even if the status stays
 * the same.
 */
#include "web/body_reader.hpp"

#include <gtest/gtest.h>

namespace qf {
namespace {

// Accepted are application/json and application types ending in +json, in either letter case, with
// well-formed parameters. "application/json; charset" fails because its parameter has no value,
// and a request without the header counts as not JSON.
TEST(BodyReader, RecognisesJsonMediaTypes) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {"application/json", true},
      {"APPLICATION/JSON", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/vnd.api+json", true},
      {"application/ld+JSON; profile=x", true},
      {"application/json-seq", false},
      {"text/plain", false},
      {"text/json", false},
      {"application/xml+jsonx", false},
      {"application", false},
      {"application/", false},
      {"/json", false},
      {"application/json; charset", false},
      {"application/json garbage", false},
      {"application/json\x01", false},
      {"application/jsön", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(is_json_content_type(value), expected) << value.value_or("(none)");
  }
}

struct BodyCase {
  // A string_view made from a literal ends at the first zero byte, so a case with a NUL inside
  // would need an explicit length.
  std::string_view body;
  unsigned status;  // 0: accepted
  // For an accepted body this is the url; for a rejected one it is the message without the leading
  // sentence that depends on the status.
  std::string_view text_or_url;
};

// An error inside a member is prefixed with its place, "url: " or "[0]: ", while a missing or
// duplicate field has no prefix. In {"url":5} the 5 is the eighth character, hence column 8. Range
// is checked only for a value that is used: 1e400 as url is refused with 400, but in the ignored
// member "big" it passes. An empty array is 422, yet a second element is 400 for trailing
// characters.
TEST(BodyReader, AnswersEveryBodyShape) {
  const std::string_view kParse = "Failed to parse the request body as JSON: ";
  const std::string_view kData = "Failed to deserialize the JSON body into the target type: ";
  const BodyCase cases[] = {
      {R"({"url":"https://y/1"})", 0, "https://y/1"},
      {R"( { "a" : [1, {"b": null}, -2.5e3], "url" : "x" , "c": {"d":[true,false]} } )", 0, "x"},
      {R"(["only"])", 0, "only"},
      {R"({"url":""})", 0, ""},
      {R"({"url":"x"} trailing text)", 0, "x"},
      {R"({"u\u0072l":"\u00e9\ud83d\udd0d\n"})", 0, "é🔍\n"},
      {R"({"url":"a","url":"b"})", 422, "duplicate field `url` at line 1 column 16"},
      {"{}", 422, "missing field `url` at line 1 column 2"},
      {"{\n  \"other\": 1\n}", 422, "missing field `url` at line 3 column 1"},
      {"[]", 422, "invalid length 0, expected struct StartDownloadRequest with 1 element at line 1 column 2"},
      {R"({"url":5})", 422, "url: invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"url":-7})", 422, "url: invalid type: integer `-7`, expected a string at line 1 column 9"},
      {R"({"url":1.5})", 422,
       "url: invalid type: floating point `1.5`, expected a string at line 1 column 10"},
      {R"({"url":1e400})", 400, "url: number out of range at line 1 column 12"},
      {R"({"url":-123456789012345678901234567890e380})", 400, "url: number out of range at line 1 column 42"},
      {R"([1e-400])", 422, "[0]: invalid type: floating point `0.0`, expected a string at line 1 column 7"},
      {R"({"url":0.000e999})", 422,
       "url: invalid type: floating point `0.0`, expected a string at line 1 column 16"},
      {R"({"big":1e400,"url":"x"})", 0, "x"},
      {R"({"url":null})", 422, "url: invalid type: null, expected a string at line 1 column 11"},
      {R"({"url":[1]})", 422, "url: invalid type: sequence, expected a string at line 1 column 7"},
      {R"([true])", 422, "[0]: invalid type: boolean `true`, expected a string at line 1 column 5"},
      {R"("hello")", 422,
       "invalid type: string \"hello\", expected struct StartDownloadRequest at line 1 column 7"},
      {"42", 422, "invalid type: integer `42`, expected struct StartDownloadRequest at line 1 column 2"},
      {"", 400, "EOF while parsing a value at line 1 column 0"},
      {"  ", 400, "EOF while parsing a value at line 1 column 2"},
      {"{", 400, "EOF while parsing an object at line 1 column 1"},
      {R"({"url":"abc)", 400, "url: EOF while parsing a string at line 1 column 11"},
      {R"({"url" "x"})", 400, "expected `:` at line 1 column 8"},
      {R"({"url":"x",})", 400, "trailing comma at line 1 column 12"},
      {R"({"url":"x" "y"})", 400, "expected `,` or `}` at line 1 column 12"},
      {R"({url:"x"})", 400, "key must be a string at line 1 column 2"},
      {R"(["a","b"])", 400, "trailing characters at line 1 column 6"},
      {R"(["a",])", 400, "trailing comma at line 1 column 6"},
      {R"({"other":[1,}, "url":"x"})", 400, "other: expected value at line 1 column 13"},
      {R"({"other":tru})", 400, "other: expected ident at line 1 column 13"},
      {R"({"other":01})", 400, "other: invalid number at line 1 column 11"},
      {R"({"url":"a\qb"})", 400, "url: invalid escape at line 1 column 11"},
      {"{\"url\":\"a\x01\"}", 400,
       "url: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
      {"{\"url\":\"\xff\"}", 400, "url: invalid unicode code point at line 1 column 10"},
      {"{\"\xc3\":\"x\"}", 400, "invalid unicode code point at line 1 column 4"},
      {R"({"url":"\ud800"})", 400, "url: unexpected end of hex escape at line 1 column 15"},
      {R"({"url":"\udc00"})", 400, "url: lone leading surrogate in hex escape at line 1 column 14"},
      {R"(["\ud800\u0041"])", 400, "[0]: lone leading surrogate in hex escape at line 1 column 14"},
      // A member that is dropped needs only JSON's syntax, which takes any four hex digits.
      {R"({"a":"\ud800","url":"y"})", 0, "y"},
      {R"({"a":["\udc00\ud800", {"\udfff": "\ud83d\udd0d\ud800x"}],"url":"y"})", 0, "y"},
      {R"({"\ud800":1,"u\u0072l":"y"})", 0, "y"},
      {R"({"url\udc00":1,"url":"y"})", 0, "y"},
      {R"({"a":"\ud80"})", 400, "a: invalid escape at line 1 column 12"},
      {R"({"a":"\ud800\x"})", 400, "a: invalid escape at line 1 column 14"},
      {R"({"\ud800x":"\q"})", 400, "\ufffdx: invalid escape at line 1 column 14"},
  };
  for (const auto& c : cases) {
    const auto result = read_start_download_body(c.body);
    if (c.status == 0) {
      // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
      // result that holds a value.
      ASSERT_TRUE(result.has_value()) << c.body << " -> " << result.error().text;
      EXPECT_EQ(result->url, c.text_or_url) << c.body;
      continue;
    }
    // Has to stop the test here, since the lines below read error(), which an accepted body does
    // not have.
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_EQ(result.error().status, c.status) << c.body;
    // 400 goes with the syntax sentence, 422 with the one about the target type.
    const std::string expected = std::string(c.status == 400 ? kParse : kData) + std::string(c.text_or_url);
    EXPECT_EQ(result.error().text, expected) << c.body;
  }
}

// A reader that called itself for each bracket would need 200000 nested calls here and could run
// out of stack. The url after the nested member shows that skipping ends at the matching bracket.
TEST(BodyReader, DeepNestingInSkippedMembersNeedsNoStack) {
  std::string body = R"({"deep":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"url":"ok"})";
  const auto result = read_start_download_body(body);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->url, "ok");
}

TEST(BodyReader, BufferFailureText) {
  // The reason is appended to a fixed sentence, and the status is 400 whatever broke the read off.
  EXPECT_EQ(body_read_failure("end of stream"),
            (BodyRejection{400, "Failed to buffer the request body: end of stream"}));
  // A body over the limit shares the opening words but has a fixed reason.
  EXPECT_EQ(kBodyTooLargeText, "Failed to buffer the request body: length limit exceeded");
}

}  // namespace
}  // namespace qf
