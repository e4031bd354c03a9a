#pragma once

// Compact JSON documents written from member tables: one writer, run once to measure each piece
// of a document and once to write it into the room measured.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qf {

// Every value written below fits in this many bytes, except strings.
inline constexpr std::size_t kJsonNumberBound = 40;

// The most bytes a string's JSON text takes: quotes and a six-byte escape for every byte.
[[nodiscard]] constexpr std::size_t json_string_bound(std::string_view text) { return 2 + 6 * text.size(); }

// Cursor writers of the value texts: each writes at `out` and returns the end.
// A string: quotes, the two-character escapes, other control characters as \u00xx.
char* write_json_string(char* out, std::string_view text);
char* write_json_u64(char* out, std::uint64_t value);
// Shortest round-trip text, ".0" on integral values, exponent form outside [1e-5, 1e16); NaN/inf as null.
char* write_json_double(char* out, double value);
// As for a double, but shortest for the 32-bit value.
char* write_json_float(char* out, float value);

// The measuring pass: the room the writing pass may take, each value counted at its longest text,
// so that measuring reads no more than the lengths of the texts.
class JsonRoom {
 public:
  void raw(std::string_view text) { size_ += text.size(); }
  void raw(char) { ++size_; }
  void string(std::string_view text) { size_ += json_string_bound(text); }
  void u64(std::uint64_t) { size_ += kJsonNumberBound; }
  void real(double) { size_ += kJsonNumberBound; }
  void real32(float) { size_ += kJsonNumberBound; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// The writing pass, into the room that the measuring pass found; debug builds check every write.
class JsonCursor {
 public:
  JsonCursor(char* begin, std::size_t size) : p_(begin), end_(begin + size) {}

  void raw(std::string_view text) {
    assert(static_cast<std::size_t>(end_ - p_) >= text.size());
    text.copy(p_, text.size());
    p_ += text.size();
  }
  void raw(char c) {
    assert(p_ < end_);
    *p_++ = c;
  }
  void string(std::string_view text) {
    assert(static_cast<std::size_t>(end_ - p_) >= json_string_bound(text));
    p_ = write_json_string(p_, text);
  }
  void u64(std::uint64_t value) {
    assert(static_cast<std::size_t>(end_ - p_) >= kJsonNumberBound);
    p_ = write_json_u64(p_, value);
  }
  void real(double value) {
    assert(static_cast<std::size_t>(end_ - p_) >= kJsonNumberBound);
    p_ = write_json_double(p_, value);
  }
  void real32(float value) {
    assert(static_cast<std::size_t>(end_ - p_) >= kJsonNumberBound);
    p_ = write_json_float(p_, value);
  }
  [[nodiscard]] char* position() const { return p_; }

 private:
  char* p_;
  [[maybe_unused]] char* end_;  // read by the checks of debug builds only
};

// Into a string, reusing its capacity: each piece goes straight after the last.
class JsonStringStore {
 public:
  explicit JsonStringStore(std::string& out) : out_(out) {}
  // `write(at, room)` writes at most `room` bytes at `at` and returns their end.
  template <class Write>
  void put(std::size_t room, Write&& write) {
    const std::size_t at = out_.size();
    // Not the operation's second argument: libstdc++ 12 passes the grown capacity there.
    out_.resize_and_overwrite(at + room, [&](char* begin, std::size_t) {
      return static_cast<std::size_t>(write(begin + at, room) - begin);
    });
  }

 private:
  std::string& out_;
};

// Writes a document piece by piece, each measured first and then written into the room it takes,
// while what it reads is still in the cache.
template <class Store>
class JsonAppender {
 public:
  explicit JsonAppender(Store& store) : store_(store) {}

  template <class Write>
  void append(Write&& write) {
    JsonRoom room;
    write(room);
    store_.put(room.size(), [&](char* at, std::size_t n) {
      JsonCursor cursor(at, n);
      write(cursor);
      return cursor.position();
    });
  }

  void raw(std::string_view text) {
    append([text](auto& out) { out.raw(text); });
  }
  void raw(char c) {
    append([c](auto& out) { out.raw(c); });
  }
  void string(std::string_view text) {
    append([text](auto& out) { out.string(text); });
  }
  void u64(std::uint64_t value) {
    append([value](auto& out) { out.u64(value); });
  }
  void real(double value) {
    append([value](auto& out) { out.real(value); });
  }
  void real32(float value) {
    append([value](auto& out) { out.real32(value); });
  }

 private:
  Store& store_;
};

// How a member's value is written; the accessor's result must convert to the listed type.
enum class JsonKind : std::uint8_t {
  Text,              // std::string_view
  OptionalText,      // const std::optional<std::string>&, null when absent
  Unsigned,          // std::uint64_t
  OptionalUnsigned,  // std::optional<std::uint64_t>, null when absent
  OptionalDouble,    // std::optional<double>, null when absent
  Float,             // float
  Boolean,           // bool
  Records,           // a range of records, each written with its own table (json_members)
};

// One object member: its key (plain, never escaped), its kind and how it is read from a record.
template <JsonKind K, class Get>
struct JsonMember {
  static constexpr JsonKind kind = K;
  std::string_view key;
  Get get;
};

template <JsonKind K, class Get>
consteval JsonMember<K, Get> json_member(std::string_view key, Get get) {
  for (const char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) throw "a key that needs escapes";
  }
  return {key, get};
}

// A record's members in the order they are written; each record type names its table through an
// overload of json_members(const Record&) beside it.
template <class... Members>
constexpr std::tuple<Members...> json_table(Members... members) {
  return {members...};
}

template <class Out, class Record>
void write_json_record(Out& out, const Record& record);

namespace detail {

template <class Table>
struct FlatTable;
template <class... Members>
struct FlatTable<std::tuple<Members...>> : std::bool_constant<((Members::kind != JsonKind::Records) && ...)> {
};

template <class Out>
inline constexpr bool is_appender = false;
template <class Store>
inline constexpr bool is_appender<JsonAppender<Store>> = true;

// Whether a record's table lists no member of kind Records.
template <class Record>
inline constexpr bool is_flat_record =
    FlatTable<std::decay_t<decltype(json_members(std::declval<const Record&>()))>>::value;

template <class Out>
void write_null(Out& out) {
  out.raw(std::string_view("null"));
}

template <class Out, class Member, class Record>
void write_json_value(Out& out, const Member& member, const Record& record) {
  constexpr JsonKind kind = Member::kind;
  if constexpr (kind == JsonKind::Text) {
    out.string(std::string_view(member.get(record)));
  } else if constexpr (kind == JsonKind::OptionalText) {
    const std::optional<std::string>& text = member.get(record);
    if (text) {
      out.string(*text);
    } else {
      write_null(out);
    }
  } else if constexpr (kind == JsonKind::Unsigned) {
    out.u64(std::uint64_t{member.get(record)});
  } else if constexpr (kind == JsonKind::OptionalUnsigned) {
    const std::optional<std::uint64_t> value = member.get(record);
    if (value) {
      out.u64(*value);
    } else {
      write_null(out);
    }
  } else if constexpr (kind == JsonKind::OptionalDouble) {
    const std::optional<double> value = member.get(record);
    if (value) {
      out.real(*value);
    } else {
      write_null(out);
    }
  } else if constexpr (kind == JsonKind::Float) {
    out.real32(float{member.get(record)});
  } else if constexpr (kind == JsonKind::Boolean) {
    out.raw(bool{member.get(record)} ? std::string_view("true") : std::string_view("false"));
  } else {
    static_assert(kind == JsonKind::Records);
    out.raw('[');
    bool first = true;
    for (const auto& element : member.get(record)) {
      if (!first) out.raw(',');
      first = false;
      if constexpr (is_appender<Out> && is_flat_record<std::decay_t<decltype(element)>>) {
        out.append([&element](auto& piece) { write_json_record(piece, element); });
      } else {
        write_json_record(out, element);
      }
    }
    out.raw(']');
  }
}

}  // namespace detail

// Writes `record` as a JSON object of the members its table lists, in order.
template <class Out, class Record>
void write_json_record(Out& out, const Record& record) {
  std::apply(
      [&](const auto&... members) {
        static_assert(sizeof...(members) > 0, "a record writes at least one member");
        char open = '{';
        auto write_member = [&](const auto& member) {
          out.raw(open);
          open = ',';
          out.raw('"');
          out.raw(member.key);
          out.raw(std::string_view("\":"));
          detail::write_json_value(out, member, record);
        };
        (write_member(members), ...);
        out.raw('}');
      },
      json_members(record));
}

// `record` as a JSON document in place of `out`'s text, reusing its capacity. Each record that
// holds no list is one piece, measured and then written into the room it takes; the members
// around them are pieces of their own.
template <class Record>
void write_json_document(const Record& record, std::string& out) {
  out.clear();
  JsonStringStore store(out);
  JsonAppender appender(store);
  write_json_record(appender, record);
}

}  // namespace qf
