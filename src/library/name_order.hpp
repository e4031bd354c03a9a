#pragma once

// Sorting by the case-insensitive name order with each lower-case form computed once.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/unicode_text.hpp"

namespace qf {

// Unicode lower-casing (full mappings, final sigma), then byte order.
[[nodiscard]] bool less_ignoring_case(std::string_view a, std::string_view b);

// Stable sort of `items` by `less_ignoring_case` of `name_of(item)`; the predicate is a pure
// function of the two texts, so comparing precomputed lower-case forms gives the same order.
template <class T, class NameOf>
void stable_sort_ignoring_case(std::vector<T>& items, NameOf name_of) {
  if (items.size() < 2) return;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(to_lower_unicode(name_of(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
  items = std::move(sorted);
}

}  // namespace qf
