/*
 * Builds folder trees on disk, runs scan_library over them and compares the channels, playlists,
 * videos and channel metadata it returns. Each tree has to be complete, links and permissions
 * included, before its scan starts. Where a result depends on the order in which the system lists
 * a folder, the expected value is worked out from listing_order on that same folder. Scans that
 * need an ordinary user's rights run in a child process, and one that might block runs on a
 * detached thread with a time limit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/channel_walk.hpp"
#include "library/scanner.hpp"
#include "library/support/temp_tree.hpp"
#include "library/support/video_oracle.hpp"
#include "support/child_run.hpp"

namespace qf {
namespace {

using qf::testing::listing_order;
using qf::testing::TempTree;

// Keeps the order of the scan, so a comparison with its result checks the sorting too.
std::vector<std::string> names_of(const std::vector<Channel>& channels) {
  std::vector<std::string> names;
  for (const auto& c : channels) names.push_back(c.name);
  return names;
}

// Title and id together tell apart videos that share a title, but two stems such as "Title [x]"
// and "Title [x].en" still give the same text.
std::vector<std::string> titles_of(const std::vector<Video>& videos) {
  std::vector<std::string> titles;
  for (const auto& v : videos) titles.push_back(v.title + " [" + v.id + "]");
  return titles;
}

// Which of two raw names the folder lists first.
std::string listed_first(const std::filesystem::path& folder, const std::string& a, const std::string& b) {
  for (const auto& name : listing_order(folder)) {
    if (name == a || name == b) return name;
  }
  // Neither name is in the folder.
  return {};
}

// Expects both names to be in the folder; if neither were, the result would be `a`.
std::string listed_last(const std::filesystem::path& folder, const std::string& a, const std::string& b) {
  const std::string first = listed_first(folder, a, b);
  return first == a ? b : a;
}

// Each root fails in its own way: it is absent, is a file, lies below a file, has a 300-byte name
// where common file systems allow 255, or is a link to nothing. All of them must give an empty
// result and no exception.
TEST(ScanLibrary, RootsThatCannotBeListedGiveAnEmptyLibrary) {
  TempTree tree;
  const auto file = tree.file("plain.txt", "x");
  const std::vector<std::filesystem::path> roots = {
      tree.root() / "missing",
      file,
      file / "below",
      tree.root() / std::string(300, 'n'),
      tree.link("dangling", tree.root() / "nowhere"),
  };
  for (const auto& root : roots) {
    EXPECT_TRUE(scan_library(root).empty()) << root;
  }
}

TEST(ScanLibrary, ARootHoldingANulIsAFolderThatCannotBeOpened) {
  // Cut at the NUL, the root would be the library folder itself, or its parent.
  TempTree tree;
  tree.file("lib/C/V [v].mkv");
  const std::string lib = (tree.root() / "lib").native();
  // The lengths are passed explicitly because a string built from a plain literal would end at the
  // NUL and lose the very part under test.
  for (const std::string& root : {lib + std::string("\0", 1), lib + std::string("\0/other", 7),
                                  tree.root().native() + std::string("\0/lib", 5)}) {
    EXPECT_TRUE(scan_library(root).empty()) << root;
  }
  // The same folder without a NUL is found, which shows that the empty results above come from the
  // NUL and not from a missing tree.
  EXPECT_EQ(names_of(scan_library(lib)), (std::vector<std::string>{"C"}));
}

TEST(CreateLibraryRoot, MakesMissingParentsButNeverACutPath) {
  TempTree tree;
  create_library_root(tree.root() / "a/b/channels");
  EXPECT_TRUE(std::filesystem::is_directory(tree.root() / "a/b/channels"));
  // Cut at the NUL, this path would create the folder "cut", which the next line rules out.
  create_library_root(tree.root().native() + "/cut" + std::string("\0/more", 6));
  EXPECT_FALSE(std::filesystem::exists(tree.root() / "cut"));
  // A root that cannot be made is left to the scan, which finds nothing.
  const auto file = tree.file("plain", "x");
  // A folder cannot be made below a file, and the call has to return normally, since an exception
  // would fail the test.
  create_library_root(file / "below");
  EXPECT_TRUE(scan_library(file / "below").empty());
}

// Folders and links to folders become channels, even when empty or when their name starts with a
// dot. Files in the root, a video among them, and links that lead to a file or to nothing are left
// out.
TEST(ScanLibrary, RootEntriesThatAreFoldersBecomeChannels) {
  TempTree tree;
  const auto library = tree.dir("lib");
  tree.file("lib/archive.txt", "youtube abc\n");
  tree.file("lib/quillfern.db", "");
  tree.file("lib/Stray [s1].mkv", "x");
  tree.dir("lib/Empty");
  tree.dir("lib/.hidden");
  tree.file("lib/.hidden/Secret [h1].mkv", "x");
  const auto outside = tree.dir("elsewhere");
  tree.file("elsewhere/Linked [l1].mkv", "abc");
  tree.link("lib/Linked", outside);
  tree.link("lib/Dangling", tree.root() / "nowhere");
  tree.link("lib/FileLink", tree.root() / "lib/archive.txt");

  const auto channels = scan_library(library);
  // The dot sorts before every letter, so ".hidden" comes first.
  ASSERT_EQ(names_of(channels), (std::vector<std::string>{".hidden", "Empty", "Linked"}));
  EXPECT_EQ(titles_of(channels[0].videos), (std::vector<std::string>{"Secret [h1]"}));
  EXPECT_TRUE(channels[1].videos.empty());
  EXPECT_TRUE(channels[1].playlists.empty());
  EXPECT_FALSE(channels[1].meta);
  // A linked channel keeps the path through the link.
  EXPECT_EQ(channels[2].path, library / "Linked");
  ASSERT_EQ(channels[2].videos.size(), 1u);
  EXPECT_EQ(channels[2].videos[0].video_path(), library / "Linked" / "Linked [l1].mkv");
  // The size is that of the file reached through the link, whose content "abc" has three bytes.
  EXPECT_EQ(channels[2].videos[0].file_size, 3u);
  // One video in ".hidden" and one in "Linked"; the stray file in the root is not counted.
  EXPECT_EQ(count_videos(channels), 2u);
}

// Links are followed, so a link to a file is a loose video and a link to a folder a playlist. A
// dangling link and a FIFO yield no video even though their names look like media files.
TEST(ScanLibrary, ChannelEntriesByTheirStatus) {
  TempTree tree;
  tree.file("elsewhere/Target [t].mkv", "1234");
  tree.file("elsewhere/pl/Far [f].mkv", "");
  tree.file("C/Loose [a].mkv", "x");
  tree.link("C/Link [b].mkv", tree.root() / "elsewhere/Target [t].mkv");
  tree.link("C/Dangling [c].mkv", tree.root() / "nowhere");
  tree.link("C/LinkedList", tree.root() / "elsewhere/pl");
  tree.dir("C/OnlyFolders/deeper");
  tree.file("C/OnlyFolders/deeper/Deep [d].mkv", "x");
  tree.file("C/NoIds/notes.txt", "x");
  // A media file without a bracketed id is no video, so this folder ends up without any.
  tree.file("C/NoIds/Title.mkv", "x");
  tree.file("C/NoIds/README", "x");
  tree.file("C/Subs/Title [x].en.vtt", "x");
  ::mkfifo((tree.root() / "C/Pipe [p].mkv").c_str(), 0600);

  const auto channels = scan_library(tree.root());
  // The folder holding the link targets lies inside the scanned root and is therefore a channel
  // itself.
  ASSERT_EQ(channels.size(), 2u);  // C and elsewhere
  const Channel& c = channels[0];
  ASSERT_EQ(c.name, "C");
  EXPECT_EQ(titles_of(c.videos), (std::vector<std::string>{"Link [b]", "Loose [a]"}));
  // Four bytes is the size of the target "1234", not of the link.
  EXPECT_EQ(c.videos[0].file_size, 4u);
  // OnlyFolders and NoIds are absent: a subfolder without a video directly inside it is not kept
  // as a playlist.
  ASSERT_EQ(c.playlists.size(), 2u);
  EXPECT_EQ(c.playlists[0].name, "LinkedList");
  EXPECT_EQ(c.playlists[0].path, tree.root() / "C/LinkedList");
  EXPECT_EQ(titles_of(c.playlists[0].videos), (std::vector<std::string>{"Far [f]"}));
  EXPECT_EQ(c.playlists[0].videos[0].video_path(), tree.root() / "C/LinkedList/Far [f].mkv");
  EXPECT_EQ(c.playlists[1].name, "Subs");
  // A lone subtitle file is enough for a video, because its stem "Title [x].en" still holds a
  // title and an id. Such a video has neither a media path nor a size.
  ASSERT_EQ(c.playlists[1].videos.size(), 1u);
  EXPECT_EQ(c.playlists[1].videos[0].title, "Title");
  EXPECT_FALSE(c.playlists[1].videos[0].video_path());
  EXPECT_FALSE(c.playlists[1].videos[0].file_size);
}

// Files are gathered by stem, and whatever stem yields a title and an id becomes a video. The
// subtitle's stem is "Title [x].en", so it forms a second video titled "Title" instead of joining
// the first, and "Other [o].txt" makes a video without media.
TEST(ScanLibrary, StemsGatherTheirSideFiles) {
  TempTree tree;
  tree.file("C/Title [x].mkv", "media");
  tree.file("C/Title [x].webp", "");
  tree.file("C/Title [x].description", "about");
  tree.file("C/Title [x].info.json", R"({"duration": 61.5})");
  tree.file("C/Title [x].live_chat.json", "{}");
  tree.file("C/Title [x].en.vtt", "");
  tree.file("C/Other [o].txt", "");

  const auto channels = scan_library(tree.root());
  ASSERT_EQ(channels.size(), 1u);
  const auto& videos = channels[0].videos;
  ASSERT_EQ(titles_of(videos), (std::vector<std::string>{"Other [o]", "Title [x]", "Title [x]"}));
  EXPECT_FALSE(videos[0].video_path());
  // "Title [x]" sorts before "Title [x].en" by stem bytes, and equal titles keep that order.
  const Video& full = videos[1];
  EXPECT_EQ(full.video_path(), tree.root() / "C/Title [x].mkv");
  EXPECT_EQ(full.thumbnail_path(), tree.root() / "C/Title [x].webp");
  EXPECT_EQ(full.description_path(), tree.root() / "C/Title [x].description");
  EXPECT_EQ(full.duration_secs, 61.5);
  EXPECT_EQ(full.file_size, 5u);
  EXPECT_TRUE(full.has_live_chat);
  const Video& subtitles = videos[2];
  EXPECT_FALSE(subtitles.video_path());
  EXPECT_FALSE(subtitles.thumbnail_path());
  EXPECT_FALSE(subtitles.has_live_chat);
}

// When a stem has several media files or thumbnails, the one listed first is taken. The listing
// order is up to the file system, so the test asks for it rather than assuming one.
TEST(ScanLibrary, FirstMediaAndThumbnailWinInListingOrder) {
  TempTree tree;
  const auto folder = tree.dir("C");
  tree.file("C/Title [x].mkv", "mkv");
  tree.file("C/Title [x].mp4", "mp4!");
  tree.file("C/Title [x].jpg", "");
  tree.file("C/Title [x].png", "");

  const auto channels = scan_library(tree.root());
  ASSERT_EQ(channels.size(), 1u);
  ASSERT_EQ(channels[0].videos.size(), 1u);
  const Video& v = channels[0].videos[0];
  const auto media = listed_first(folder, "Title [x].mkv", "Title [x].mp4");
  EXPECT_EQ(v.video_path(), folder / media);
  // The two contents differ in length, which shows that the size was taken from the same file as
  // the path.
  EXPECT_EQ(v.file_size, media == "Title [x].mkv" ? 3u : 4u);
  EXPECT_EQ(v.thumbnail_path(), folder / listed_first(folder, "Title [x].jpg", "Title [x].png"));
}

// An invalid byte is shown as U+FFFD, the bytes EF BF BD, in names, titles and ids. Paths have to
// keep the raw bytes, as a path built from the replaced text would name a file that does not
// exist.
TEST(ScanLibrary, InvalidUtf8NamesBecomeReplacementCharactersButPathsKeepTheirBytes) {
  TempTree tree;
  const std::string channel_raw = "Chan\xFF";
  const std::string playlist_raw = "List\xC3";
  tree.file(channel_raw + "/T\xFE [x].mkv", "1");
  tree.file(channel_raw + "/" + playlist_raw + "/P [p\x80].mkv", "1");

  const auto channels = scan_library(tree.root());
  ASSERT_EQ(channels.size(), 1u);
  const Channel& c = channels[0];
  EXPECT_EQ(c.name, "Chan\xEF\xBF\xBD");
  EXPECT_EQ(c.path.native(), (tree.root() / channel_raw).native());
  ASSERT_EQ(c.videos.size(), 1u);
  EXPECT_EQ(c.videos[0].title, "T\xEF\xBF\xBD");
  EXPECT_EQ(c.videos[0].video_path()->native(), (tree.root() / channel_raw / "T\xFE [x].mkv").native());
  ASSERT_EQ(c.playlists.size(), 1u);
  EXPECT_EQ(c.playlists[0].name, "List\xEF\xBF\xBD");
  EXPECT_EQ(c.playlists[0].path.native(), (tree.root() / channel_raw / playlist_raw).native());
  ASSERT_EQ(c.playlists[0].videos.size(), 1u);
  EXPECT_EQ(c.playlists[0].videos[0].id, "p\xEF\xBF\xBD");
}

TEST(ScanLibrary, NamesThatMeetAfterReplacementShareOneStem) {
  // Two raw names with different invalid bytes give one stem: the first media file and
  // thumbnail win, the last description and info file win, and the first file's title stays.
  TempTree tree;
  const auto folder = tree.dir("C");
  // FE and FF are both invalid in UTF-8 and both turn into U+FFFD, so the two stems become equal
  // once they are converted.
  const std::string a = "T [x]\xFE", b = "T [x]\xFF";
  for (const auto& stem : {a, b}) {
    tree.file("C/" + stem + ".mkv", stem);
    tree.file("C/" + stem + ".jpg", "");
    tree.file("C/" + stem + ".description", "");
    // The two durations differ so that the result tells which info file was used.
    tree.file("C/" + stem + ".info.json", stem == a ? R"({"duration": 1})" : R"({"duration": 2})");
  }
  const auto channels = scan_library(tree.root());
  ASSERT_EQ(channels.size(), 1u);
  ASSERT_EQ(channels[0].videos.size(), 1u);
  const Video& v = channels[0].videos[0];
  EXPECT_EQ(v.video_path(), folder / listed_first(folder, a + ".mkv", b + ".mkv"));
  EXPECT_EQ(v.thumbnail_path(), folder / listed_first(folder, a + ".jpg", b + ".jpg"));
  EXPECT_EQ(v.description_path(), folder / listed_last(folder, a + ".description", b + ".description"));
  const auto info = listed_last(folder, a + ".info.json", b + ".info.json");
  EXPECT_EQ(v.duration_secs, info == a + ".info.json" ? 1.0 : 2.0);
}

// Letter case is ignored and digits are compared as characters, so "part 10" comes before "Part
// 2". Titles that are equal without case fall back to the byte order of their stems: "Clip [b]"
// precedes "clip [a]" because a capital C has the lower byte. Non-ASCII letters follow all ASCII
// ones.
TEST(ScanLibrary, SortOrders) {
  TempTree tree;
  for (const auto& name : {"Part 2 [b].mkv", "part 10 [a].mkv", "Clip [b].mkv", "clip [a].mkv",
                           "zebra [z].mkv", "\xC3\x84gypten [e].mkv"}) {
    tree.file(std::string("C/") + name, "");
  }
  for (const auto& name : {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "beta", "Alpha"}) {
    // Each folder needs a video, or it would not be kept as a playlist.
    tree.file(std::string("C/") + name + "/V [v].mkv", "");
  }
  tree.dir("b");
  tree.dir("\xC3\x84");
  tree.dir("A");

  const auto channels = scan_library(tree.root());
  ASSERT_EQ(names_of(channels), (std::vector<std::string>{"A", "b", "C", "\xC3\x84"}));
  const Channel& c = channels[2];
  EXPECT_EQ(titles_of(c.videos), (std::vector<std::string>{"Clip [b]", "clip [a]", "part 10 [a]",
                                                           "Part 2 [b]", "zebra [z]", "\xC3\x84gypten [e]"}));
  std::vector<std::string> playlists;
  for (const auto& p : c.playlists) playlists.push_back(p.name);
  EXPECT_EQ(playlists, (std::vector<std::string>{"Alpha", "beta", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}));
}

// The sort has to be stable: these three names compare as equal, so nothing but the listing order
// decides between them.
TEST(ScanLibrary, ChannelsEqualIgnoringCaseKeepListingOrder) {
  TempTree tree;
  tree.dir("News");
  tree.dir("news");
  tree.dir("NEWS");
  std::vector<std::string> expected;
  for (const auto& name : listing_order(tree.root())) expected.push_back(name);
  EXPECT_EQ(names_of(scan_library(tree.root())), expected);
}

// Stems are gathered within one folder only, so a playlist's file never merges with a loose file
// of the same name.
TEST(ScanLibrary, SameStemInChannelAndPlaylistIsTwoVideos) {
  TempTree tree;
  tree.file("C/Same [s].mkv", "");
  tree.file("C/P/Same [s].mkv", "");
  const auto channels = scan_library(tree.root());
  ASSERT_EQ(channels.size(), 1u);
  ASSERT_EQ(channels[0].videos.size(), 1u);
  ASSERT_EQ(channels[0].playlists.size(), 1u);
  ASSERT_EQ(channels[0].playlists[0].videos.size(), 1u);
  EXPECT_EQ(channels[0].videos[0].video_path(), tree.root() / "C/Same [s].mkv");
  EXPECT_EQ(channels[0].playlists[0].videos[0].video_path(), tree.root() / "C/P/Same [s].mkv");
  EXPECT_EQ(count_videos(channels), 2u);
}

TEST(ScanLibrary, RelativeRootGivesRelativePaths) {
  TempTree tree;
  tree.file("lib/C/V [v].mkv", "");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(tree.root());
  const auto channels = scan_library("lib");
  // The working folder belongs to the whole process. It is put back before the first ASSERT, which
  // could leave the test early and strand later tests in a temporary folder.
  std::filesystem::current_path(before);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].path, std::filesystem::path("lib/C"));
  ASSERT_EQ(channels[0].videos.size(), 1u);
  EXPECT_EQ(channels[0].videos[0].video_path(), std::filesystem::path("lib/C/V [v].mkv"));
}

// The library as one line: each channel's name, loose-video count and playlist names.
std::string outline(const std::vector<Channel>& channels) {
  std::string text;
  for (const auto& c : channels) {
    text += c.name + ":" + std::to_string(c.videos.size()) + "(";
    for (const auto& p : c.playlists) text += p.name + ",";
    // An "m" after the playlists marks a channel that has metadata.
    text += ")" + std::string(c.meta ? "m" : "") + ";";
  }
  return text;
}

// Scans `root` with the rights of an ordinary user, so that folder permissions count: as root in
// a child process that gives its rights away first. Nothing when that is impossible.
std::optional<std::string> outline_as_ordinary_user(const std::filesystem::path& root) {
  // The child hands back a string, so the library is reduced to its outline there.
  return qf::testing::run_in_child(true, [&]() -> std::optional<std::string> {
    // Without this check a root that is closed to the other user would scan as empty and look like
    // a wrong result; returning nothing makes the test skip instead.
    if (::access(root.c_str(), R_OK | X_OK) != 0) return std::nullopt;  // a folder private to root
    return outline(scan_library(root));
  });
}

// Permissions are taken away only after all files exist, since nothing could be created inside the
// locked folders later.
TEST(ScanLibrary, FoldersThatCannotBeOpened) {
  TempTree tree;
  tree.file("Locked/V [v].mkv", "");
  tree.file("Open/Locked/P [p].mkv", "");
  tree.file("Open/Good/G [g].mkv", "");
  tree.file("Open/Blind/B [b].mkv", "");
  tree.file("Open/Blind/B [b].jpg", "");  // a file whose size the scan need not ask for
  tree.file("Open/O [o].mkv", "");
  // If it could be read, this empty object would give the channel metadata without values, and the
  // outline would show an "m".
  tree.file("Open/O [o].info.json", "{}");
  ::chmod(tree.root().c_str(), 0755);
  ::chmod((tree.root() / "Locked").c_str(), 0);
  ::chmod((tree.root() / "Open/Locked").c_str(), 0);
  // Listable but not searchable: the names are seen, their statuses cannot be read.
  ::chmod((tree.root() / "Open/Blind").c_str(), S_IRUSR | S_IRGRP | S_IROTH);
  // Unreadable: the channel-metadata candidate exists but cannot be read.
  ::chmod((tree.root() / "Open/O [o].info.json").c_str(), 0);

  const auto text = outline_as_ordinary_user(tree.root());
  if (!text) GTEST_SKIP() << "cannot scan without root's rights here";
  // The locked channel stays, without content. In "Open" the loose video O counts, while the
  // folders Locked and Blind yield no videos and so no playlists. The missing "m" shows that the
  // unreadable info file gave no metadata.
  EXPECT_EQ(*text, "Locked:0();Open:1(Good,);");
}

TEST(ScanLibrary, ManyInfoFilesGiveTheSameResultAsOneByOne) {
  // Enough channels and info files for the scan to share both out between threads.
  TempTree tree;
  for (int c = 0; c < 8; ++c) {
    for (int i = 0; i < 24; ++i) {
      // Odd numbers go into the playlist P and even ones lie loose. The id is unique across the
      // library: channel 3 and file 5 give 305.
      const std::string stem = "C" + std::to_string(c) + "/" + (i % 2 ? "P/" : "") + "V" + std::to_string(i) +
                               " [" + std::to_string(c * 100 + i) + "]";
      // File number i has i bytes, so a size assigned to the wrong video shows up within its
      // channel.
      tree.file(stem + ".mkv", std::string(static_cast<std::size_t>(i), 'm'));
      // Every seventh info file is broken, which mixes failed reads among the good ones.
      const std::string info = i % 7 == 0 ? "not json" : "{\"duration\": " + std::to_string(i) + ".5}";
      tree.file(stem + ".info.json", info);
    }
  }
  const auto channels = scan_library(tree.root());
  // 8 channels with 24 videos each.
  ASSERT_EQ(count_videos(channels), 192u);
  for (const auto& channel : channels) {
    // Pointers into the scan result, which stays unchanged while they are in use.
    std::vector<const Video*> all;
    for (const auto& v : channel.videos) all.push_back(&v);
    for (const auto& p : channel.playlists) {
      for (const auto& v : p.videos) all.push_back(&v);
    }
    for (const Video* v : all) {
      testing::VideoFiles files;
      files.video_path = v->video_path();
      auto info = *v->video_path();
      // Swaps "mkv" for "info.json", so "V1 [1].mkv" leads to "V1 [1].info.json".
      info.replace_extension("info.json");
      files.info_json_path = info;
      // Builds this one video from its own files, as a reference for the values found by the
      // shared scan.
      const Video alone = testing::oracle_build_video(files);
      EXPECT_EQ(v->duration_secs, alone.duration_secs) << info;
      EXPECT_EQ(v->file_size, alone.file_size) << info;
    }
  }
  // A second scan must be equal in full, order included, however the work fell to the threads.
  EXPECT_EQ(scan_library(tree.root()), channels);

  // Scans from several threads at once share the scan threads and each get the whole library.
  std::vector<std::future<std::vector<Channel>>> concurrent;
  for (int k = 0; k < 4; ++k) {
    // The launch policy forces a new thread for each scan; a deferred call would run inside get(),
    // one after another.
    concurrent.push_back(std::async(std::launch::async, [root = tree.root()] { return scan_library(root); }));
  }
  for (auto& result : concurrent) EXPECT_EQ(result.get(), channels);
}

// An expected nullopt means that no info file was chosen or the chosen one could not be read. A
// ChannelMeta with three empty fields means that one was read but held no usable value.
struct MetaCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> files;  // channel-relative name, contents
  std::optional<ChannelMeta> expected;
};

TEST(ScanLibrary, ChannelMetaTable) {
  // Called with three empty arguments, it still gives metadata that is present, which is not the
  // same as nullopt.
  const auto meta = [](std::optional<std::uint64_t> followers, std::optional<std::string> url,
                       std::optional<std::string> uploader) {
    return std::optional<ChannelMeta>(ChannelMeta{followers, std::move(url), std::move(uploader)});
  };
  const std::string full = R"({"channel_follower_count": 1200, "channel_url": "https://www.youtube.com/@c",
                               "uploader": "Up", "channel": "Chan"})";
  // The metadata comes from the first loose video whose media file has an info file beside it.
  // Once such a file exists the search ends, even if it is broken, and later videos are not asked.
  // A present but unusable uploader, such as null or 5, also blocks the fallback to channel.
  const std::vector<MetaCase> cases = {
      {"full",
       {{"T [y].mkv", ""}, {"T [y].info.json", full}},
       meta(1200, "https://www.youtube.com/@c", "Up")},
      {"first without media is passed over",
       {{"A [a].info.json", R"({"uploader": "First"})"},
        {"B [b].mkv", ""},
        {"B [b].info.json", R"({"uploader": "Second"})"}},
       meta(std::nullopt, std::nullopt, "Second")},
      {"media without an info file beside it is passed over",
       {{"A [a].mkv", ""}, {"B [b].mkv", ""}, {"B [b].info.json", R"({"uploader": "Second"})"}},
       meta(std::nullopt, std::nullopt, "Second")},
      {"the first existing candidate decides even when broken",
       {{"A [a].mkv", ""}, {"A [a].info.json", "{broken"}, {"B [b].mkv", ""}, {"B [b].info.json", full}},
       std::nullopt},
      {"invalid UTF-8 decides too",
       {{"A [a].mkv", ""},
        {"A [a].info.json", "{\"uploader\": \"\xFF\"}"},
        {"B [b].mkv", ""},
        {"B [b].info.json", full}},
       std::nullopt},
      {"a folder as candidate exists and cannot be read",
       {{"A [a].mkv", ""}, {"A [a].info.json/inner.txt", ""}, {"B [b].mkv", ""}, {"B [b].info.json", full}},
       std::nullopt},
      {"a candidate follows the media name, not the stem's side file",
       {{"A [a].mkv", ""}, {"A [a].en.info.json", full}},
       std::nullopt},
      {"the extension is replaced whatever its case",
       {{"A [a].MKV", ""}, {"A [a].info.json", R"({"channel": "C"})"}},
       meta(std::nullopt, std::nullopt, "C")},
      {"null uploader hides channel",
       {{"T [y].mkv", ""}, {"T [y].info.json", R"({"uploader": null, "channel": "Chan"})"}},
       meta(std::nullopt, std::nullopt, std::nullopt)},
      {"numeric uploader",
       {{"T [y].mkv", ""}, {"T [y].info.json", R"({"uploader": 5, "channel": "Chan"})"}},
       meta(std::nullopt, std::nullopt, std::nullopt)},
      {"channel stands in for a missing uploader",
       {{"T [y].mkv", ""}, {"T [y].info.json", R"({"channel": "Chan"})"}},
       meta(std::nullopt, std::nullopt, "Chan")},
      {"a non-string url",
       {{"T [y].mkv", ""}, {"T [y].info.json", R"({"channel_url": 3})"}},
       meta({}, {}, {})},
      {"a top-level array",
       {{"T [y].mkv", ""}, {"T [y].info.json", R"([{"uploader": "Up"}])"}},
       meta({}, {}, {})},
      {"a top-level number", {{"T [y].mkv", ""}, {"T [y].info.json", "42"}}, meta({}, {}, {})},
      {"no loose videos", {{"P/T [y].mkv", ""}, {"P/T [y].info.json", full}}, std::nullopt},
      {"no media at all", {{"T [y].info.json", full}}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempTree tree;
    // Missing parent folders are created, so the entry ending in ".info.json/inner.txt" turns the
    // candidate itself into a folder.
    for (const auto& [name, contents] : c.files) tree.file("C/" + name, contents);
    const auto channels = scan_library(tree.root());
    ASSERT_EQ(channels.size(), 1u) << c.label;
    EXPECT_EQ(channels[0].meta, c.expected) << c.label;
  }
}

TEST(ScanLibrary, CandidatesThatAreNotRegularFilesAreUnreadable) {
  // A FIFO would block a reader forever and /dev/zero never ends; both count as unreadable.
  TempTree tree;
  tree.file("Fifo/A [a].mkv", "");
  ::mkfifo((tree.root() / "Fifo/A [a].info.json").c_str(), 0600);
  tree.file("Fifo/B [b].mkv", "");
  tree.file("Fifo/B [b].info.json", R"({"uploader": "B"})");
  tree.file("Zero/A [a].mkv", "");
  tree.link("Zero/A [a].info.json", "/dev/zero");

  // The promise is shared with the thread so that it outlives this test if the scan hangs.
  auto done = std::make_shared<std::promise<std::vector<Channel>>>();
  auto result = done->get_future();
  // The thread is detached because joining a blocked scan would hang the test program instead of
  // failing the test. The root is copied, since the tree may be gone while the thread still runs.
  std::thread([done, root = tree.root()] { done->set_value(scan_library(root)); }).detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the scan blocked";
  const auto channels = result.get();
  ASSERT_EQ(names_of(channels), (std::vector<std::string>{"Fifo", "Zero"}));
  // The FIFO is the candidate of the first video and ends the search, so the readable info file of
  // B is not used.
  EXPECT_FALSE(channels[0].meta);
  EXPECT_FALSE(channels[1].meta);
}

TEST(ScanLibrary, AnInfoFileTooLargeToReadLosesOnlyItsOwnValues) {
  // Enough info files in one folder for every scan thread to take many, one of them a sparse
  // file far beyond the cap: only that video lacks its duration.
  TempTree tree;
  constexpr int kVideos = 400;
  for (int i = 0; i < kVideos; ++i) {
    const std::string stem = "C/V" + std::to_string(i) + " [v" + std::to_string(i) + "]";
    tree.file(stem + ".mkv");
    // Each duration equals the number of its video, so a value given to the wrong video is
    // noticed.
    tree.file(stem + ".info.json", "{\"duration\": " + std::to_string(i) + "}");
  }
  const auto huge = tree.root() / "C/V7 [v7].info.json";
  // 4 shifted left by 40 bits is 4 TiB. The file grows by a hole that takes up almost no disk
  // space; where the file system refuses such a length, the test is skipped.
  if (::truncate(huge.c_str(), off_t{4} << 40) != 0) GTEST_SKIP() << "no sparse 4 TiB file here";
  const auto channels = scan_library(tree.root());
  ASSERT_EQ(channels.size(), 1u);
  ASSERT_EQ(channels[0].videos.size(), static_cast<std::size_t>(kVideos));
  for (const Video& v : channels[0].videos) {
    // Titles sort as text, with V10 before V2, so the position says nothing about the number; it
    // is read from the id, "v7" giving 7.
    const int i = std::stoi(v.id.substr(1));
    if (i == 7) {
      EXPECT_EQ(v.duration_secs, std::nullopt);
    } else {
      EXPECT_EQ(v.duration_secs, static_cast<double>(i)) << v.id;
    }
  }
}

// The written text goes into the JSON as it stands, so quotes and number forms reach the reader
// unchanged.
struct FollowerCase {
  std::string written;
  std::optional<std::uint64_t> expected;
};

// Only an integer that fits 64 unsigned bits counts: 18446744073709551615 is kept and one more
// gives nothing. A fraction or an exponent rules a number out even when its value is whole, as
// with 1200.0, while -0 is read as 0.
TEST(ScanLibrary, FollowerCountTable) {
  const std::vector<FollowerCase> cases = {
      {"1200", 1200},
      {"0", 0},
      {"-0", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"9223372036854775808", 9223372036854775808u},
      {"18446744073709551616", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1200.0", std::nullopt},
      {"1.2e3", std::nullopt},
      {"12E2", std::nullopt},
      {"-1", std::nullopt},
      {"\"1200\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.file("C/T [y].mkv", "");
    tree.file("C/T [y].info.json", "{\"channel_follower_count\": " + c.written + "}");
    const auto channels = scan_library(tree.root());
    ASSERT_EQ(channels.size(), 1u);
    // An unusable count empties only its own field; the metadata must still be there, and the next
    // line dereferences it.
    ASSERT_TRUE(channels[0].meta) << c.written;
    EXPECT_EQ(channels[0].meta->follower_count, c.expected) << c.written;
  }
}

}  // namespace
}  // namespace qf
