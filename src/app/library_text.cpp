/*
 * Walks each channel's own videos and then its playlists, passing names, titles and ids to
 * register_text, so a video listed in both places is handed over twice.
 */
#include "app/library_text.hpp"

#include "app/ui/text_layer.hpp"

namespace qf {
namespace {

void register_videos(const std::vector<Video>& videos) {
  for (const Video& v : videos) {
    register_text(v.title);
    register_text(v.id);
  }
}

}  // namespace

void register_library_text(const std::vector<Channel>& channels) {
  for (const Channel& c : channels) {
    register_text(c.name);
    // Both the metadata and each field in it may be absent.
    if (c.meta) {
      if (c.meta->uploader) register_text(*c.meta->uploader);
      if (c.meta->channel_url) register_text(*c.meta->channel_url);
    }
    register_videos(c.videos);
    for (const Playlist& p : c.playlists) {
      register_text(p.name);
      register_videos(p.videos);
    }
  }
}

}  // namespace qf
