/*
 * Measures, compares and pads texts so that trailing blanks carry no meaning.
 */
#include "frame/fixed_text.hpp"

namespace tovik {

int text_length(std::string_view s) {
  std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  std::size_t last = s.find_last_not_of(' ');
  if (last == std::string_view::npos) return 0;
  return static_cast<int>(last + 1);
}

bool text_equal(std::string_view a, std::string_view b) {
  // With the longer text in a, one prefix test and a blank check suffice: "fit" equals "fit   " in
  // either order.
  if (a.size() < b.size()) std::swap(a, b);
  if (a.substr(0, b.size()) != b) return false;
  return a.find_first_not_of(' ', b.size()) == std::string_view::npos;
}

std::string pad_to(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, std::min(s.size(), n)));
  out.resize(n, ' ');
  return out;
}

}  // namespace tovik
