/*
 * Appends a variable in steps: room_for_columns must pass before the caller writes cells past
 * ncol, and add_variable then claims them.
 */
#include "data/new_variable.hpp"

#include <string>

#include "frame/blocks.hpp"
#include "frame/writers.hpp"

namespace tovik {

bool room_for_columns(const DataStore& store, std::int64_t width) {
  // Widened to 64 bits so that neither this sum nor last * nobs overflows.
  const std::int64_t last = static_cast<std::int64_t>(store.ncol) + width;
  return last <= store.maxcol && last * store.nobs <= store.x.size();
}

void write_no_space(std::string_view what) {
  wrtlin("    *** ERROR *** NOT ENOUGH SPACE FOR " + std::string(what));
  wrtlin("    You had better DELETE some variates or increase the space");
  wrtlin("    (see DISPLAY LIMITS for space used)");
}

void add_variable(const Name50& newname, std::int32_t width, DataStore& store, std::int32_t& full) {
  if (store.nvars >= data_space.maxvar || store.nvars >= store.name.size()) {
    wrtlin("    *** ERROR *** TOO MANY VARIABLES");
    full = 1;
    return;
  }
  const std::int32_t k = ++store.nvars;
  // Read before ncol grows: with ncol 5 and width 3, the variable starts at column 6 and ncol
  // becomes 8.
  store.ipos(k) = store.ncol + 1;
  store.ilev(k) = width;
  store.name(k) = newname;
  store.ncol += width;
}

}  // namespace tovik
