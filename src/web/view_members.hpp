/*
 * Describes each JSON record as a constant table that pairs a key and a value kind with an
 * accessor. The tables hold no data: views.cpp maps its record types to them through json_members,
 * and the JSON writer applies them to one record at a time. Members of kind Records nest, so a
 * channel leads to playlists and videos, and a playlist to its videos, each with a table of its
 * own.
 */
#pragma once

// The members of the web API's JSON records, in the order they are written. An accessor reads its
// member by name from any record that has it: the model seen through the views' borrowed records,
// or the plain copies the tests build.

#include "web/json_writer.hpp"

namespace qf {

// The explicit reference return type matters for text and optional members: with a plain auto
// return the lambda would copy the member, an allocation for a long string. The flags are cheap
// and are returned by value.
inline constexpr auto kVideoMembers =
    json_table(json_member<JsonKind::Text>(
                   "id", [](const auto& v) -> const auto& { return v.id; }),
               json_member<JsonKind::Text>(
                   "title", [](const auto& v) -> const auto& { return v.title; }),
               json_member<JsonKind::OptionalDouble>(
                   "duration_secs", [](const auto& v) -> const auto& { return v.duration_secs; }),
               json_member<JsonKind::OptionalUnsigned>(
                   "file_size", [](const auto& v) -> const auto& { return v.file_size; }),
               json_member<JsonKind::Boolean>("has_video", [](const auto& v) { return v.has_video; }),
               json_member<JsonKind::Boolean>("has_live_chat", [](const auto& v) { return v.has_live_chat; }),
               json_member<JsonKind::Boolean>("watched", [](const auto& v) { return v.watched; }));

// The videos may be a lazy view instead of a container; returning it by reference leaves its
// elements unbuilt until they are iterated.
inline constexpr auto kPlaylistMembers =
    json_table(json_member<JsonKind::Text>(
                   "name", [](const auto& p) -> const auto& { return p.name; }),
               json_member<JsonKind::Records>(
                   "videos", [](const auto& p) -> const auto& { return p.videos; }));

// A channel's own videos and those inside its playlists are separate members. The two text members
// that may be missing must be optionals in the record, which is why ChannelSource refers to the
// optionals themselves instead of holding string views.
inline constexpr auto kChannelMembers =
    json_table(json_member<JsonKind::Text>(
                   "name", [](const auto& c) -> const auto& { return c.name; }),
               json_member<JsonKind::Unsigned>("total_videos", [](const auto& c) { return c.total_videos; }),
               json_member<JsonKind::Unsigned>("size_bytes", [](const auto& c) { return c.size_bytes; }),
               json_member<JsonKind::OptionalUnsigned>(
                   "subscriber_count", [](const auto& c) -> const auto& { return c.subscriber_count; }),
               json_member<JsonKind::OptionalText>(
                   "uploader", [](const auto& c) -> const auto& { return c.uploader; }),
               json_member<JsonKind::OptionalText>(
                   "channel_url", [](const auto& c) -> const auto& { return c.channel_url; }),
               json_member<JsonKind::Records>(
                   "playlists", [](const auto& c) -> const auto& { return c.playlists; }),
               json_member<JsonKind::Records>(
                   "videos", [](const auto& c) -> const auto& { return c.videos; }));

// last_line is plain text and not optional, so a job without output needs an empty string here.
inline constexpr auto kProgressItemMembers =
    json_table(json_member<JsonKind::Text>(
                   "label", [](const auto& j) -> const auto& { return j.label; }),
               json_member<JsonKind::Text>(
                   "url", [](const auto& j) -> const auto& { return j.url; }),
               json_member<JsonKind::Text>(
                   "state", [](const auto& j) -> const auto& { return j.state; }),
               json_member<JsonKind::Float>("progress", [](const auto& j) { return j.progress; }),
               json_member<JsonKind::Text>(
                   "last_line", [](const auto& j) -> const auto& { return j.last_line; }));

// The list sits in an object, so the document reads {"jobs":[...]}.
inline constexpr auto kProgressMembers = json_table(json_member<JsonKind::Records>(
    "jobs", [](const auto& p) -> const auto& { return p.jobs; }));

}  // namespace qf
