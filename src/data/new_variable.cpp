#include "data/new_variable.hpp"

#include <string>

#include "frame/blocks.hpp"
#include "frame/writers.hpp"

namespace tovik {

bool room_for_columns(std::int32_t ncol, std::int64_t width, std::int32_t maxcol, std::int32_t nobs,
                      Span1<double> x) {
  const std::int64_t last = static_cast<std::int64_t>(ncol) + width;
  return last <= maxcol && last * nobs <= x.size();
}

void write_no_space(std::string_view what) {
  wrtlin("    *** ERROR *** NOT ENOUGH SPACE FOR " + std::string(what));
  wrtlin("    You had better DELETE some variates or increase the space");
  wrtlin("    (see DISPLAY LIMITS for space used)");
}

void add_variable(const Name50& newname, std::int32_t width, Span1<Name50> name, Span1<std::int32_t> ipos,
                  Span1<std::int32_t> ilev, std::int32_t& ncol, std::int32_t& nvars, std::int32_t& full) {
  if (nvars >= data_space.maxvar || nvars >= name.size()) {
    wrtlin("    *** ERROR *** TOO MANY VARIABLES");
    full = 1;
    return;
  }
  ++nvars;
  ipos(nvars) = ncol + 1;
  ilev(nvars) = width;
  name(nvars) = newname;
  ncol += width;
}

}  // namespace tovik
