/*
 * Checks how the command line becomes a list of strings and how that list picks a mode with an
 * optional 16-bit number. collect_arguments turns argv into valid UTF-8, and choose_mode works on
 * strings of that kind, so the table includes replacement characters.
 */
#include "startup.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qf {
namespace {

struct ModeCase {
  std::vector<std::string> args;
  ModeChoice expected;
};

TEST(ChooseMode, ArgumentTable) {
  const std::optional<std::uint16_t> none;
  // Only the argument right after the first "--web" is taken as the number, so "--web --web 9000"
  // gives none. It may have a plus sign and leading zeros, but no spaces, and must fit 65535; a
  // bad one leaves the mode at Web.
  const std::vector<ModeCase> cases = {
      {{"quillfern"}, {Mode::Desktop, none}},
      {{"quillfern", "--web"}, {Mode::Web, none}},
      {{"quillfern", "--web", "9000"}, {Mode::Web, 9000}},
      {{"quillfern", "--web", "+9000"}, {Mode::Web, 9000}},
      {{"quillfern", "--web", "09000"}, {Mode::Web, 9000}},
      {{"quillfern", "--web", "65535"}, {Mode::Web, 65535}},
      {{"quillfern", "--web", "65536"}, {Mode::Web, none}},
      {{"quillfern", "--web", "-1"}, {Mode::Web, none}},
      {{"quillfern", "--web", "abc"}, {Mode::Web, none}},
      {{"quillfern", "--web", ""}, {Mode::Web, none}},
      {{"quillfern", "--web", "+"}, {Mode::Web, none}},
      {{"quillfern", "--web", " 9000"}, {Mode::Web, none}},
      {{"quillfern", "--web", "9000 "}, {Mode::Web, none}},
      {{"quillfern", "--web", "0"}, {Mode::Web, 0}},
      {{"quillfern", "--web", "00000000000000000000080"}, {Mode::Web, 80}},
      {{"quillfern", "--web", "--web", "9000"}, {Mode::Web, none}},
      {{"quillfern", "9000", "--web"}, {Mode::Web, none}},
      {{"quillfern", "--web=9000"}, {Mode::Desktop, none}},
      {{"quillfern", "--WEB"}, {Mode::Desktop, none}},
      {{"quillfern", "-web"}, {Mode::Desktop, none}},
      {{"quillfern", " --web"}, {Mode::Desktop, none}},
      {{"--web", "9000"}, {Mode::Web, 9000}},
      {{}, {Mode::Desktop, none}},
      // Arguments as the process hands them over, invalid UTF-8 already replaced.
      {{"quillfern\xEF\xBF\xBD", "--web", "9000"}, {Mode::Web, 9000}},
      {{"quillfern", "--web", "9000\xEF\xBF\xBD"}, {Mode::Web, none}},
      {{"quillfern", "--web\xEF\xBF\xBD"}, {Mode::Desktop, none}},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets make empty arguments and stray spaces visible in a failure message.
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(choose_mode(c.args), c.expected) << joined;
  }
}

TEST(CollectArguments, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split because the f of "fern" is a hex digit and would otherwise join the \xFF
  // escape.
  const char* argv[] = {
      "quill\xFF"
      "fern",
      "--web", "80\xC3", "caf\xC3\xA9", nullptr};
  EXPECT_EQ(collect_arguments(4, argv), (std::vector<std::string>{"quill\xEF\xBF\xBD"
                                                                  "fern",
                                                                  "--web", "80\xEF\xBF\xBD", "caf\xC3\xA9"}));
  // A count of zero gives an empty list even though argv has entries.
  EXPECT_TRUE(collect_arguments(0, argv).empty());
}

}  // namespace
}  // namespace qf
