#include "library/name_order.hpp"

#include "library/unicode_text.hpp"

namespace qf {

bool less_ignoring_case(std::string_view a, std::string_view b) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned values.
  return to_lower_unicode(a) < to_lower_unicode(b);
}

}  // namespace qf
