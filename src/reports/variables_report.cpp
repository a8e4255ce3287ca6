/*
 * Prints the variable table: name, number of levels and role in the model. disvar first sizes the
 * name column, then writes a row for each variable and asks role for the last column.
 */
#include "reports/variables_report.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The role of a variable in the current model; the response and R-variate
// names count whether or not they are still set as such.
std::string_view role(const RunState& rs, const Name50& name) {
  // The first match wins, so a response that is also a case variable is listed as YVAR.
  if (name == rs.yname) return "YVAR";
  if (name == rs.rname) return "RVAR";
  if (rs.ncasev == 1 && name == rs.casnam(1)) return "CASE";
  if (rs.ncasev == 2) {
    if (name == rs.casnam(1)) return "CASE_1";
    if (name == rs.casnam(2)) return "CASE_2";
  }
  static constexpr std::string_view offsets[] = {"OFFSET_1", "OFFSET_2", "OFFSET_3"};
  for (int r = 1; r <= 3; ++r) {
    // Unlike the response name, an offset name counts just while its ioff flag is set.
    if (rs.ioff(r) != 0 && name == rs.offnam(r)) return offsets[r - 1];
  }
  return "X";
}

}  // namespace

void disvar(const RunState& rs, const RunArrays& arrays) {
  int width = 12;
  for (std::int32_t j = 1; j <= rs.nvars; ++j) width = std::max(width, arrays.name(j).length());
  if (rs.iread == 0) {
    wrtlin("    *** WARNING *** NO DATA READ");
    return;
  }
  const auto b = static_cast<std::size_t>(width);
  newlin();
  wrtlin(Line().A("    Name").X(width).A("Levels    Type"));
  wrtlin(Line().A("    ").A(std::string(b + 20, '_')));
  for (std::int32_t j = 1; j <= rs.nvars; ++j) {
    const Name50& name = arrays.name(j);
    // With b = 12 the level count fills columns 23 and 24, below "Levels", and the role starts in
    // column 31, below "Type".
    wrtlin(Line()
               .X(4)
               .A(pad_to(name.view(), b))
               .X(6)
               .I(2, arrays.ilev(j))
               .X(6)
               .A(pad_to(role(rs, name), 12)));
  }
  newlin();
}

}  // namespace tovik
