/*
 * Splits a file name into stem and kind, and a stem into title and id, from the text alone without
 * touching the disk. Two compound suffixes are tried first; otherwise the text after the last dot
 * is looked up in one table, which also answers the thumbnail format query.
 */
#include "library/file_names.hpp"

#include <array>

#include "library/unicode_text.hpp"

namespace qf {
namespace {

struct ExtensionKind {
  std::string_view extension;
  FileKind kind;
  ThumbnailFormat format = ThumbnailFormat::Jpeg;  // for thumbnails only
};

constexpr std::array<ExtensionKind, 11> kExtensionKinds = {{
    {"mkv", FileKind::Video},
    {"mp4", FileKind::Video},
    {"m4v", FileKind::Video},
    {"mov", FileKind::Video},
    {"avi", FileKind::Video},
    {"webm", FileKind::Video},
    {"jpg", FileKind::Thumbnail, ThumbnailFormat::Jpeg},
    {"png", FileKind::Thumbnail, ThumbnailFormat::Png},
    {"jpeg", FileKind::Thumbnail, ThumbnailFormat::Jpeg},
    {"webp", FileKind::Thumbnail, ThumbnailFormat::Webp},
    {"description", FileKind::Description},
}};

// The row of an already lower-cased extension.
const ExtensionKind* row_for(std::string_view extension) {
  for (const auto& entry : kExtensionKinds) {
    if (entry.extension == extension) return &entry;
  }
  return nullptr;
}

constexpr std::string_view kLiveChatSuffix = ".live_chat.json";
constexpr std::string_view kInfoJsonSuffix = ".info.json";

}  // namespace

std::optional<ThumbnailFormat> thumbnail_format_for_extension(std::string_view extension) {
  const ExtensionKind* row = row_for(to_lower_unicode(extension));
  if (row == nullptr || row->kind != FileKind::Thumbnail) return std::nullopt;
  return row->format;
}

std::optional<std::pair<std::string, FileKind>> classify_file_name(std::string_view name) {
  // Compound suffixes go first: split at its last dot, "a [x].info.json" would give the stem "a
  // [x].info" and miss its video's entry. Unlike the extensions below, they match
  // case-sensitively.
  if (name.ends_with(kLiveChatSuffix)) {
    return std::pair{std::string(name.substr(0, name.size() - kLiveChatSuffix.size())), FileKind::LiveChat};
  }
  if (name.ends_with(kInfoJsonSuffix)) {
    return std::pair{std::string(name.substr(0, name.size() - kInfoJsonSuffix.size())), FileKind::InfoJson};
  }
  const auto dot = name.rfind('.');
  // A name whose only dot leads, such as ".mkv", has no stem and is refused.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string extension = to_lower_unicode(name.substr(dot + 1));
  const ExtensionKind* row = row_for(extension);
  const FileKind kind = row != nullptr ? row->kind : FileKind::Other;
  return std::pair{std::string(name.substr(0, dot)), kind};
}

std::optional<std::pair<std::string, std::string>> parse_title_and_id(std::string_view stem) {
  // The last "]" and the nearest "[" before it enclose the id, and text after them is dropped:
  // "Tour [live] - [abc]" gives "Tour [live]" and "abc".
  const auto close = stem.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  const auto open = stem.substr(0, close).rfind('[');
  if (open == std::string_view::npos) return std::nullopt;
  const auto id = trim_unicode_space(stem.substr(open + 1, close - open - 1));
  if (id.empty()) return std::nullopt;
  auto title = trim_unicode_space(stem.substr(0, open));
  while (title.ends_with('-')) title.remove_suffix(1);
  // Trimmed again, since removing the dash of "Tour -" leaves "Tour " with its space.
  title = trim_unicode_space(title);
  // A stem such as "[abc]" leaves no title, so the whole stem stands in.
  if (title.empty()) title = stem;
  return std::pair{std::string(title), std::string(id)};
}

}  // namespace qf
