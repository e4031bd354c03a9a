/*
 * Drives WebState through two kinds of update and checks what a reader gets afterwards. One test
 * makes toggles from inside the callback given to reload_watched, so they land after the reload
 * has begun and before it has its result. The other sends job events through a channel and asks
 * for the progress document after each step, comparing it with the one before.
 */
#include "web/web_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel.hpp"
#include "web/support/answer_text.hpp"

namespace qf {
namespace {

using testing::joined;

// The lambda returns by value, so the set is copied while read_library is still running and no
// reference into the state escapes.
WatchedSet ids_of(const WebState& state) {
  return state.read_library([](const std::vector<Channel>&, const WatchedSet& watched) { return watched; });
}

// A reload of the watched set keeps the toggles that land while it reads the table, whether or
// not the read saw them.
TEST(WebStateReload, KeepsTogglesMadeWhileReading) {
  struct Case {
    const char* name;
    WatchedSet read;  // what the read of the table found
    std::vector<WatchedChange> during;
    WatchedSet expected;
  };
  const std::vector<Case> cases = {
      {"mark unseen by the read", {"a"}, {{"n", true}}, {"a", "n"}},
      {"mark seen by the read", {"a", "n"}, {{"n", true}}, {"a", "n"}},
      {"unmark unseen by the read", {"a", "old"}, {{"old", false}}, {"a"}},
      {"mark then unmark", {"a"}, {{"n", true}, {"n", false}}, {"a"}},
      {"nothing meanwhile", {"b"}, {}, {"b"}},
  };
  for (const Case& c : cases) {
    // Each case starts afresh from {"old"}. With no toggles and a read of {"b"} the set ends as
    // {"b"}: an id the read lacks is dropped.
    WebState state("db", "root", {}, WatchedSet{"old"}, Downloader{});
    state.reload_watched([&]() -> std::optional<WatchedSet> {
      // Toggling before returning makes the read's result the older news: {"a", "old"} is returned
      // after "old" was unmarked, and the set must still end as {"a"}.
      state.set_watched(c.during);
      return c.read;
    });
    EXPECT_EQ(ids_of(state), c.expected) << c.name;
  }
  // A failed read keeps the set as the toggles left it.
  WebState state("db", "root", {}, WatchedSet{"old"}, Downloader{});
  state.reload_watched([&]() -> std::optional<WatchedSet> {
    const WatchedChange change{"n", true};
    state.set_watched(std::span(&change, 1));
    return std::nullopt;
  });
  // The parentheses stop the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(ids_of(state), (WatchedSet{"old", "n"}));
}

// The progress document is written again exactly when a job's event changed what it shows.
TEST(WebStateProgress, RewritesTheDocumentOnlyWhenAJobChanged) {
  auto [sender, receiver] = make_channel<JobEvent>();
  Downloader downloader;
  // The starting 0.5 and "first" are what the "same fraction" and "same line again" cases repeat.
  // Both 0.5 and 0.75 are exact in binary, so they compare and print exactly.
  downloader.jobs.push_back(DownloadJob{std::move(receiver), "u", "l", {"first"}, 0.5f, JobState::Running});
  WebState state("db", "root", {}, {}, std::move(downloader));
  struct Case {
    const char* name;
    std::optional<JobEvent> event;
    bool rewritten;
    std::string json;
  };
  const std::string head = R"({"jobs":[{"label":"l","url":"u","state":)";
  // The cases share one state, so their order matters: 0.75 from "fraction" still shows in every
  // later row, including the failed one.
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, false, head + R"("running","progress":0.5,"last_line":"first"}]})"},
      {"same fraction", JobEvent{JobEvent::Progress{0.5f}}, false,
       head + R"("running","progress":0.5,"last_line":"first"}]})"},
      {"fraction", JobEvent{JobEvent::Progress{0.75f}}, true,
       head + R"("running","progress":0.75,"last_line":"first"}]})"},
      {"same line again", JobEvent{JobEvent::Line{"first"}}, false,
       head + R"("running","progress":0.75,"last_line":"first"}]})"},
      {"line", JobEvent{JobEvent::Line{"second"}}, true,
       head + R"("running","progress":0.75,"last_line":"second"}]})"},
      {"finished", JobEvent{JobEvent::Finished{false}}, true,
       head + R"("failed","progress":0.75,"last_line":"second"}]})"},
  };
  auto previous = state.progress_document();
  for (const Case& c : cases) {
    if (c.event) {
      ASSERT_TRUE(sender.send(*c.event)) << c.name;
    }
    auto document = state.progress_document();
    EXPECT_EQ(document != previous, c.rewritten) << c.name;
    EXPECT_EQ(document->json, c.json) << c.name;
    EXPECT_EQ(joined(document->body), c.json) << c.name;
    previous = document;
  }
}

}  // namespace
}  // namespace qf
