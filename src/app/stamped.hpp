#pragma once

// Values whose every change takes a fresh stamp, so that what was worked out from
// them (the title index, the rows of the list, the channel sizes) can be kept for
// as long as the stamp stays the same. They change only through assignment and
// the few writers below, each of which takes a new stamp.

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/database.hpp"
#include "library/model.hpp"

namespace qf {

// A number no earlier call in this process returned; never 0.
[[nodiscard]] std::uint64_t fresh_stamp() noexcept;

// Stops a debug build when something taken from a stamped value under the stamp `taken` is
// about to be read while the value has the stamp `current`: a pointer kept into the value may
// dangle once it has changed.
inline void check_kept_stamp([[maybe_unused]] std::uint64_t taken,
                             [[maybe_unused]] std::uint64_t current) noexcept {
  assert(taken == current && "a pointer kept into a stamped value outlived its state");
}

template <class T>
class Stamped {
 public:
  Stamped() = default;
  // Copies and moves are new states: nothing kept for the source may be taken for them.
  Stamped(const Stamped& other) : value_(other.value_) {}
  Stamped(Stamped&& other) : value_(std::move(other.value_)) { other.stamp_ = fresh_stamp(); }
  Stamped& operator=(const Stamped& other) {
    if (this != &other) *this = other.value_;
    return *this;
  }
  Stamped& operator=(Stamped&& other) {
    if (this != &other) {
      *this = std::move(other.value_);
      other.stamp_ = fresh_stamp();
    }
    return *this;
  }
  Stamped& operator=(T value) {
    value_ = std::move(value);
    stamp_ = fresh_stamp();
    return *this;
  }
  ~Stamped() = default;

  [[nodiscard]] const T& get() const { return value_; }
  operator const T&() const { return value_; }  // read anywhere a T is read
  // Write access in place, counted as a change made now.
  [[nodiscard]] T& edit() {
    stamp_ = fresh_stamp();
    return value_;
  }
  [[nodiscard]] std::uint64_t stamp() const { return stamp_; }
  friend bool operator==(const Stamped& a, const T& b) { return a.value_ == b; }

 private:
  T value_{};
  std::uint64_t stamp_ = fresh_stamp();
};

// The library model: replaced whole by a scan; read like the vector it holds.
class ChannelList : public Stamped<std::vector<Channel>> {
 public:
  using Stamped::operator=;
  [[nodiscard]] std::size_t size() const { return get().size(); }
  [[nodiscard]] bool empty() const { return get().empty(); }
  [[nodiscard]] const Channel& operator[](std::size_t i) const { return get()[i]; }
  [[nodiscard]] auto begin() const { return get().begin(); }
  [[nodiscard]] auto end() const { return get().end(); }
};

// The resume positions by video id; read like the map it holds.
class PositionTable : public Stamped<PositionMap> {
 public:
  using Stamped::operator=;
  [[nodiscard]] std::size_t size() const { return get().size(); }
  [[nodiscard]] bool empty() const { return get().empty(); }
  [[nodiscard]] bool contains(const std::string& id) const { return get().contains(id); }
  [[nodiscard]] double at(const std::string& id) const { return get().at(id); }
  [[nodiscard]] PositionMap::const_iterator find(const std::string& id) const { return get().find(id); }
  [[nodiscard]] auto begin() const { return get().begin(); }
  [[nodiscard]] auto end() const { return get().end(); }

  // A position the table already holds is no change (a paused player sends the same one again).
  void insert_or_assign(std::string id, double secs) {
    if (auto it = find(id); it != end() && it->second == secs) return;
    edit().insert_or_assign(std::move(id), secs);
  }
  std::size_t erase(const std::string& id) { return contains(id) ? edit().erase(id) : 0; }
  double& operator[](const std::string& id) { return edit()[id]; }
  void clear() {
    if (!empty()) edit().clear();
  }
};

}  // namespace qf
