/*
 * Tests the library and progress writers on small hand-built models. library_json and
 * progress_json compare the writer's output with the oracle's and return the text, which most
 * tests then compare with literals, so a mistake common to writer and oracle can still show. The
 * last two tests rely on the oracle alone and check reuse: old buffers for progress, old pieces
 * for the library. A rewrite needs the pieces of an earlier write, the new watched set and the ids
 * that changed.
 */
#include "web/views.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "library/support/video_edit.hpp"
#include "web/support/answer_text.hpp"
#include "web/support/view_oracle.hpp"

namespace qf {
namespace {

Video make_video(std::string id, std::string title, std::optional<double> duration = std::nullopt,
                 std::optional<std::uint64_t> size = std::nullopt, bool media = true, bool chat = false) {
  Video v;
  v.id = std::move(id);
  v.title = std::move(title);
  // Reads v.title because the title parameter has been moved from by now.
  if (media) qf::testing::set_video_path(v, "/lib/" + v.title + ".mkv");
  v.duration_secs = duration;
  v.file_size = size;
  v.has_live_chat = chat;
  return v;
}

// The job owns the receiving end, while the local sender is destroyed on return without having
// sent anything; the documents depend on the stored fields alone. The initialisers follow
// DownloadJob's order, where progress comes before state, unlike the parameters here.
DownloadJob make_job(std::string url, std::string label, JobState state, float progress,
                     std::deque<std::string> log) {
  auto [sender, receiver] = make_channel<JobEvent>();
  return DownloadJob{std::move(receiver), std::move(url), std::move(label), std::move(log), progress, state};
}

using testing::joined;
using testing::oracle_library_json;
using testing::oracle_progress_json;

// The library document as the server keeps it, checked against the one the plain copies give.
std::string library_json(const std::vector<Channel>& channels, const WatchedSet& watched) {
  std::string via_views = oracle_library_json(channels, watched);
  const LibraryPieces pieces = write_library_pieces(channels, watched);
  EXPECT_EQ(joined(pieces.body), via_views);
  // joined uses size just to reserve memory, so a wrong total would not change the joined text and
  // needs a check of its own.
  EXPECT_EQ(pieces.body.size, via_views.size());
  return via_views;
}

// The progress document written from the job list into a fresh buffer, checked the same way.
std::string progress_json(const Downloader& downloader) {
  std::string json;
  write_progress_json(downloader, json);
  EXPECT_EQ(json, oracle_progress_json(downloader));
  return json;
}

TEST(Views, EmptyDocuments) {
  EXPECT_EQ(library_json({}, {}), R"({"channels":[]})");
  EXPECT_EQ(progress_json(Downloader{}), R"({"jobs":[]})");
}

// The missing file size counts as 0 in size_bytes, while the video's own file_size stays null.
// With no metadata, subscriber_count, uploader and channel_url are null as well.
TEST(Views, ChannelWithoutMetadataWritesNullsAfterSize) {
  Channel channel;
  channel.name = "beta";
  channel.videos.push_back(make_video("d4", "No media", std::nullopt, std::nullopt, false));
  EXPECT_EQ(
      library_json({channel}, {}),
      R"({"channels":[{"name":"beta","total_videos":1,"size_bytes":0,"subscriber_count":null,)"
      R"("uploader":null,"channel_url":null,"playlists":[],"videos":[{"id":"d4","title":"No media",)"
      R"("duration_secs":null,"file_size":null,"has_video":false,"has_live_chat":false,"watched":false}]}]})");
}

// total_videos is 2 loose plus 1 listed, and size_bytes is 1000 + 300, a2 having no size. One
// watched set marks videos in both places: a1 is loose and p1 is in the playlist.
TEST(Views, ChannelWithMetadataPlaylistsAndSums) {
  Channel channel;
  channel.name = "Alpha";
  channel.meta = ChannelMeta{42, "https://www.youtube.com/@alpha", "Alpha Uploader"};
  channel.videos.push_back(make_video("a1", "One", 212.0, 1000, true, true));
  channel.videos.push_back(make_video("a2", "Two", std::nullopt, std::nullopt, false));
  Playlist playlist{"List", "/lib/Alpha/List", {make_video("p1", "Deep", 61.5, 300)}};
  channel.playlists.push_back(playlist);
  const WatchedSet watched{"a1", "p1"};
  EXPECT_EQ(library_json({channel}, watched),
            R"({"channels":[{"name":"Alpha","total_videos":3,"size_bytes":1300,"subscriber_count":42,)"
            R"("uploader":"Alpha Uploader","channel_url":"https://www.youtube.com/@alpha",)"
            R"("playlists":[{"name":"List","videos":[{"id":"p1","title":"Deep","duration_secs":61.5,)"
            R"("file_size":300,"has_video":true,"has_live_chat":false,"watched":true}]}],)"
            R"("videos":[{"id":"a1","title":"One","duration_secs":212.0,"file_size":1000,"has_video":true,)"
            R"("has_live_chat":true,"watched":true},{"id":"a2","title":"Two","duration_secs":null,)"
            R"("file_size":null,"has_video":false,"has_live_chat":false,"watched":false}]}]})");
}

// The sums come from the playlists alone: 1 + 2 videos, and 7 + 8 = 15 bytes as z has no size. The
// metadata is present but empty, which must still give a null subscriber count, and the videos
// array is written even though it is empty.
TEST(Views, ChannelWithOnlyPlaylistVideos) {
  Channel channel;
  channel.name = "c";
  channel.meta = ChannelMeta{};
  channel.playlists.push_back(Playlist{"p", "/p", {make_video("x", "X", std::nullopt, 7)}});
  channel.playlists.push_back(
      Playlist{"q", "/q", {make_video("y", "Y", std::nullopt, 8), make_video("z", "Z")}});
  const std::string json = library_json({channel}, {});
  EXPECT_TRUE(json.starts_with(
      R"({"channels":[{"name":"c","total_videos":3,"size_bytes":15,"subscriber_count":null,)"));
  EXPECT_TRUE(json.ends_with(R"(}]}],"videos":[]}]})"));
}

// The single id dup in the watched set must mark both videos that carry it, hence the count of 2.
// A NaN duration becomes null.
TEST(Views, EscapesTitlesAndRepeatsDuplicatedIds) {
  Channel channel;
  channel.name = "n\"a\\me";
  channel.videos.push_back(
      make_video("dup", "say \"hi\"\nthere\x01", std::numeric_limits<double>::quiet_NaN()));
  channel.videos.push_back(make_video("dup", "again"));
  const std::string json = library_json({channel}, {"dup"});
  EXPECT_NE(json.find(R"("name":"n\"a\\me")"), std::string::npos);
  EXPECT_NE(json.find(R"("title":"say \"hi\"\nthere\u0001","duration_secs":null)"), std::string::npos);
  EXPECT_EQ(json.find("\n"), std::string::npos);
  std::size_t watched = 0;
  for (auto at = json.find(R"("watched":true)"); at != std::string::npos;
       at = json.find(R"("watched":true)", at + 1)) {
    ++watched;
  }
  EXPECT_EQ(watched, 2u);
}

// The longest texts each number can take, and strings in which every byte needs an escape (the
// six-byte \u00xx form at its most), through both writers: the measured size must hold them.
TEST(Views, LongestNumbersAndStringsThatEscapeEveryByte) {
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  // This is 334 bytes: 32 controls, the quote and the backslash, and 300 more of 0x01. Escaped, 7
  // of them take two bytes and 327 take six, which makes 1976 bytes without the enclosing quotes.
  const std::string all_escaped = every_control + "\"\\" + std::string(300, '\x01');
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  Channel channel;
  channel.name = all_escaped;
  channel.meta = ChannelMeta{kMax, all_escaped, std::string(1000, '\0')};
  // This duration and that of video b both take 24 characters with the sign: 17 digits and an
  // exponent here, 17 digits after leading zeros there.
  channel.videos.push_back(make_video(all_escaped, all_escaped, -1.2345678901234568e-300, kMax));
  channel.playlists.push_back(Playlist{all_escaped, "/p", {make_video("b", "t", -0.000012345678901234568)}});
  // The sizes add up to exactly kMax because b has none and c has 0; anything more would overflow
  // the 64-bit total.
  channel.playlists.push_back(Playlist{"", "/q", {make_video("c", "", -9007199254740991.0, 0, false)}});
  const std::string json = library_json({channel}, {all_escaped});
  const std::string escaped =
      R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c)"
      R"(\u001d\u001e\u001f\"\\)";
  std::string ones;
  for (int i = 0; i < 300; ++i) ones += R"(\u0001)";
  const std::string text = "\"" + escaped + ones + "\"";
  std::string nuls = "\"";
  for (int i = 0; i < 1000; ++i) nuls += R"(\u0000)";
  nuls += "\"";
  EXPECT_EQ(
      json,
      R"({"channels":[{"name":)" + text + R"(,"total_videos":3,"size_bytes":18446744073709551615,)" +
          R"("subscriber_count":18446744073709551615,"uploader":)" + nuls + R"(,"channel_url":)" + text +
          R"(,"playlists":[{"name":)" + text + R"(,"videos":[{"id":"b","title":"t",)" +
          R"("duration_secs":-0.000012345678901234568,"file_size":null,"has_video":true,)" +
          R"("has_live_chat":false,"watched":false}]},{"name":"","videos":[{"id":"c","title":"",)" +
          R"("duration_secs":-9007199254740991.0,"file_size":0,"has_video":false,"has_live_chat":false,)" +
          R"("watched":false}]}],"videos":[{"id":)" + text + R"(,"title":)" + text +
          R"(,"duration_secs":-1.2345678901234568e-300,"file_size":18446744073709551615,)" +
          R"("has_video":true,"has_live_chat":false,"watched":true}]}]})");

  Downloader downloader;
  // The progress value is the smallest normal float, negated; its shortest 32-bit text has 8
  // digits.
  downloader.jobs.push_back(
      make_job(all_escaped, all_escaped, JobState::Failed, -1.17549435e-38f, {all_escaped}));
  EXPECT_NE(progress_json(downloader).find(R"("progress":-1.1754944e-38,)"), std::string::npos);
}

// The document puts label before url, although make_job takes the url first. last_line is the
// newest log line, so "first" does not appear, and an empty log gives an empty string.
TEST(Views, ProgressItems) {
  Downloader downloader;
  downloader.jobs.push_back(make_job("https://x/1", "channels/<channel>/", JobState::Running, 0.0f, {}));
  downloader.jobs.push_back(
      make_job("u2", "channels/a/", JobState::Failed, 0.1f, {"first", "ERROR: \"bad\""}));
  downloader.jobs.push_back(make_job("u3", "channels/b/", JobState::Done, 1.0f, {"done"}));
  EXPECT_EQ(
      progress_json(downloader),
      R"({"jobs":[{"label":"channels/<channel>/","url":"https://x/1","state":"running","progress":0.0,)"
      R"("last_line":""},{"label":"channels/a/","url":"u2","state":"failed","progress":0.1,)"
      R"("last_line":"ERROR: \"bad\""},{"label":"channels/b/","url":"u3","state":"done","progress":1.0,)"
      R"("last_line":"done"}]})");
}

// The progress document written from the job list, into buffers of any prior content and capacity,
// is the one the plain copies give.
TEST(Views, ProgressWriterMatchesTheViewsInAnyBuffer) {
  // The length is given because the text holds a NUL in the middle; 26 also takes in the literal's
  // closing NUL, the visible text being 25 bytes.
  const std::string control("tab\there, nul \0 and \x1f end", 26);
  const std::string long_line(5000, 'x');
  std::vector<Downloader> downloaders(4);
  downloaders[1].jobs.push_back(make_job("https://x/1", "channels/<channel>/", JobState::Running, 0.0f, {}));
  downloaders[2].jobs.push_back(
      make_job("u\"2\"", "back\\slash/", JobState::Failed, 0.123456789f, {"first", control}));
  downloaders[2].jobs.push_back(make_job("u3", "é/", JobState::Done, 1.0f, {"done"}));
  // The url grows from 0 to 203 quotes, each written as two bytes. The 30 last lines of 5000 bytes
  // alone make 150000, more than the 100000 of the longest prior buffer, so this document has to
  // outgrow it.
  for (int i = 0; i < 30; ++i) {
    downloaders[3].jobs.push_back(make_job(std::string(i * 7, '"'), "channels/" + std::to_string(i) + "/",
                                           JobState::Running, static_cast<float>(i) / 30.0f, {long_line}));
  }
  const std::string buffers[] = {"", "watched", std::string(100000, '#')};
  for (std::size_t d = 0; d < downloaders.size(); ++d) {
    const std::string expected = oracle_progress_json(downloaders[d]);
    for (const auto& prior : buffers) {
      // A new copy for each round, so the writer meets the prior content and not the document of
      // the round before.
      std::string buffer = prior;
      write_progress_json(downloaders[d], buffer);
      EXPECT_EQ(buffer, expected) << d << " after " << prior.size() << " bytes";
    }
  }
}

// After watched changes, only the channels holding a changed id are written again, and the
// document is byte for byte the one written whole.
TEST(Views, RewrittenPiecesMatchTheWholeDocumentAndShareTheRest) {
  // Each id ends in the index of its channel, loose ones starting with own and listed ones with
  // pl. The exception is pl1, which channel 3 holds as well as channel 1.
  std::vector<Channel> channels(4);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    channels[c].name = "Channel " + std::to_string(c);
    channels[c].videos.push_back(make_video("own" + std::to_string(c), "Own"));
    channels[c].playlists.push_back({"List", "/lib/List", {make_video("pl" + std::to_string(c), "Listed")}});
  }
  // An id held by two channels.
  channels[3].videos.push_back(make_video("pl1", "Twin"));
  WatchedSet watched{"own0"};
  const LibraryPieces before = write_library_pieces(channels, watched);
  struct Case {
    const char* name;
    std::vector<std::string> changed;
    std::vector<std::size_t> rewritten;
  };
  const std::vector<Case> cases = {
      {"loose video", {"own0"}, {0}},
      {"playlist video in two channels", {"pl1"}, {1, 3}},
      {"id of no video", {"nowhere"}, {}},
      {"several", {"own2", "pl0"}, {0, 2}},
  };
  for (const Case& c : cases) {
    WatchedSet after = watched;
    for (const auto& id : c.changed) {
      // Flips the id: own0 is in the set and gets removed, pl1 is not and gets added, so the cases
      // cover changes in both directions.
      if (!after.erase(id)) after.insert(id);
    }
    const LibraryPieces pieces = rewrite_library_pieces(before, channels, after, c.changed);
    EXPECT_EQ(joined(pieces.body), oracle_library_json(channels, after)) << c.name;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const bool shared = pieces.channels[i] == before.channels[i];
      // Checks both ways: a listed channel must have a new piece and the others must keep their
      // old one. For pl1 that means 0 and 2 are kept. Comparing the text alone would not reveal a
      // needless rewrite.
      EXPECT_EQ(shared, std::ranges::find(c.rewritten, i) == c.rewritten.end()) << c.name << " " << i;
    }
  }
  // A channel list of another length is written whole.
  channels.pop_back();
  EXPECT_EQ(joined(rewrite_library_pieces(before, channels, watched, {"own0"}).body),
            oracle_library_json(channels, watched));
}

}  // namespace
}  // namespace qf
