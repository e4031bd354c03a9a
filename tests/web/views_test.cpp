#include "web/views.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qf {
namespace {

Video make_video(std::string id, std::string title, std::optional<double> duration = std::nullopt,
                 std::optional<std::uint64_t> size = std::nullopt, bool media = true, bool chat = false) {
  Video v;
  v.id = std::move(id);
  v.title = std::move(title);
  if (media) v.set_video_path("/lib/" + v.title + ".mkv");
  v.duration_secs = duration;
  v.file_size = size;
  v.has_live_chat = chat;
  return v;
}

DownloadJob make_job(std::string url, std::string label, JobState state, float progress,
                     std::deque<std::string> log) {
  auto [sender, receiver] = make_channel<JobEvent>();
  return DownloadJob{std::move(receiver), std::move(url), std::move(label), std::move(log), progress, state};
}

// The library document through the view records, checked against the one written from the model.
std::string library_json(const std::vector<Channel>& channels, const WatchedSet& watched) {
  std::string via_views = write_json(build_library_response(channels, watched));
  EXPECT_EQ(write_library_json(channels, watched), via_views);
  return via_views;
}

TEST(Views, EmptyDocuments) {
  EXPECT_EQ(library_json({}, {}), R"({"channels":[]})");
  EXPECT_EQ(write_json(build_progress_response(Downloader{})), R"({"jobs":[]})");
  EXPECT_EQ(write_progress_json(Downloader{}), R"({"jobs":[]})");
}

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

TEST(Views, ChannelWithOnlyPlaylistVideos) {
  Channel channel;
  channel.name = "c";
  channel.meta = ChannelMeta{};
  channel.playlists.push_back(Playlist{"p", "/p", {make_video("x", "X", std::nullopt, 7)}});
  channel.playlists.push_back(
      Playlist{"q", "/q", {make_video("y", "Y", std::nullopt, 8), make_video("z", "Z")}});
  const ChannelView view = build_channel_views(channel, {});
  EXPECT_EQ(view.total_videos, 3u);
  EXPECT_EQ(view.size_bytes, 15u);
  EXPECT_TRUE(view.videos.empty());
  EXPECT_EQ(view.subscriber_count, std::nullopt);
  EXPECT_TRUE(write_json(LibraryResponse{{view}}).ends_with(R"(}]}],"videos":[]}]})"));
}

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

TEST(Views, ProgressItems) {
  Downloader downloader;
  downloader.jobs.push_back(make_job("https://x/1", "channels/<channel>/", JobState::Running, 0.0f, {}));
  downloader.jobs.push_back(
      make_job("u2", "channels/a/", JobState::Failed, 0.1f, {"first", "ERROR: \"bad\""}));
  downloader.jobs.push_back(make_job("u3", "channels/b/", JobState::Done, 1.0f, {"done"}));
  EXPECT_EQ(
      write_json(build_progress_response(downloader)),
      R"({"jobs":[{"label":"channels/<channel>/","url":"https://x/1","state":"running","progress":0.0,)"
      R"("last_line":""},{"label":"channels/a/","url":"u2","state":"failed","progress":0.1,)"
      R"("last_line":"ERROR: \"bad\""},{"label":"channels/b/","url":"u3","state":"done","progress":1.0,)"
      R"("last_line":"done"}]})");
}

// The progress document written from the job list, into buffers of any prior content and capacity,
// is the one the view records give.
TEST(Views, ProgressWriterMatchesTheViewsInAnyBuffer) {
  const std::string control("tab\there, nul \0 and \x1f end", 26);
  const std::string long_line(5000, 'x');
  std::vector<Downloader> downloaders(4);
  downloaders[1].jobs.push_back(make_job("https://x/1", "channels/<channel>/", JobState::Running, 0.0f, {}));
  downloaders[2].jobs.push_back(
      make_job("u\"2\"", "back\\slash/", JobState::Failed, 0.123456789f, {"first", control}));
  downloaders[2].jobs.push_back(make_job("u3", "é/", JobState::Done, 1.0f, {"done"}));
  for (int i = 0; i < 30; ++i) {
    downloaders[3].jobs.push_back(make_job(std::string(i * 7, '"'), "channels/" + std::to_string(i) + "/",
                                           JobState::Running, static_cast<float>(i) / 30.0f, {long_line}));
  }
  const std::string buffers[] = {"", "watched", std::string(100000, '#')};
  for (std::size_t d = 0; d < downloaders.size(); ++d) {
    const std::string expected = write_json(build_progress_response(downloaders[d]));
    EXPECT_EQ(write_progress_json(downloaders[d]), expected) << d;
    for (const auto& prior : buffers) {
      std::string buffer = prior;
      write_progress_json(downloaders[d], buffer);
      EXPECT_EQ(buffer, expected) << d << " after " << prior.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace qf
