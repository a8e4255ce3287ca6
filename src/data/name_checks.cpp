#include "data/name_checks.hpp"

#include <string_view>
#include <unordered_map>

#include "frame/writers.hpp"

namespace tovik {

void namchk(const Name50& vname, int& err) {
  err = 1;
  if (vname(1) >= '0' && vname(1) <= '9') {
    wrtlin("    *** ERROR *** NAMES MUST NOT START WITH AN INTEGER");
  } else if (vname == "cons") {
    wrtlin("    *** ERROR *** \"CONS\" IS A PROHIBITED NAME");
  } else if (vname == "exp" || vname == "log") {
    wrtlin("    *** ERROR *** \"EXP\" AND \"LOG\" ARE PROHIBITED NAMES");
  } else {
    err = 0;
  }
}

void repeat(Span1<Name50> names, std::int32_t n, int& err) {
  err = 0;
  // Counting first keeps long lists linear; only whether some pair is equal
  // is reported, so the order of the search does not show.
  std::unordered_map<std::string_view, int> count;
  count.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::int32_t i = 1; i <= n; ++i) {
    if (++count[names(i).view()] > 1) {
      wrtlin("    *** ERROR *** REPEATED NAMES NOT ALLOWED");
      wrtlin("    Please re-enter command with valid variable list");
      err = 1;
      return;
    }
  }
}

}  // namespace tovik
