// FACTOR: a categorical variable made from a variate, by its distinct values
// or by cut points. The factor's indicator columns follow the used columns,
// highest level first.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data/column_tools.hpp"
#include "data/data_commands.hpp"
#include "data/name_checks.hpp"
#include "data/new_variable.hpp"
#include "frame/blocks.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

void not_a_variate(const Name50& vname) {
  const std::string n = vname.str();
  // A long name goes on a line of its own so that the message stays readable.
  if (n.size() <= 32) {
    wrtlin("    *** ERROR *** `" + n + "` IS A FACTOR, NOT A VARIABLE");
  } else {
    wrtlin("    *** ERROR *** ");
    wrtlin(n);
    wrtlin(" IS A FACTOR, NOT A VARIABLE");
  }
}

// The new name is refused when it is taken; the message shows 12 characters.
bool name_is_taken(const Name50& newname, Span1<Name50> name, Span1<std::int32_t> ilev, std::int32_t nvars) {
  const std::int32_t k = find_variable(nvars, newname, name);
  if (k == 0) return false;
  const std::string shown = pad_to(newname.view(), 12);
  if (ilev(k) > 1) {
    wrtlin("    *** ERROR *** `" + shown + "` IS ALREADY A FACTOR");
    wrtlin("    DELETE it first and then use FACTOR if you must");
  } else {
    wrtlin("    *** ERROR *** FACTOR `" + shown + "` EXISTS AS A VARIABLE");
  }
  return true;
}

// The cut points that follow the new name; false after the message of a
// refused one.
bool read_cutpoints(CommandLine& comlin, int iend, std::vector<double>& cuts) {
  const std::int64_t most = std::min(data_space.maxvar, data_space.maxpar) - std::int64_t{1};
  int istart = 0, found = 0;
  next(istart, iend, iend + 1, comlin, found);
  while (found == 1) {
    double c = 0.0;
    int err = 0;
    charel(c, token_text(comlin, istart, iend), err);
    if (err != 0) {
      wrtlin("    *** ERROR *** CUTPOINT IS NOT A REAL NUMBER");
      return false;
    }
    if (static_cast<std::int64_t>(cuts.size()) >= most) {
      wrtlin("    *** ERROR *** TOO MANY CUTPOINTS");
      return false;
    }
    cuts.push_back(c);
    next(istart, iend, iend + 1, comlin, found);
  }
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    if (!(cuts[i] > cuts[i - 1])) {
      wrtlin("    *** ERROR *** CUTPOINTS MUST BE IN ASCENDING ORDER");
      return false;
    }
  }
  return true;
}

// The distinct values of a column (exact equality), kept ascending as they
// are found; false after the message when there are more than maxpar.
bool distinct_values(const double* v, std::int32_t nobs, std::vector<double>& levels) {
  const std::int64_t most = data_space.maxpar;
  for (std::int32_t r = 0; r < nobs; ++r) {
    auto at = std::lower_bound(levels.begin(), levels.end(), v[r]);
    if (at != levels.end() && *at == v[r]) continue;
    if (static_cast<std::int64_t>(levels.size()) >= most) {
      wrtlin("    *** ERROR *** TOO MANY FACTOR LEVELS");
      wrtlin("    You need to specify some cutpoints");
      return false;
    }
    levels.insert(at, v[r]);
  }
  return true;
}

// Column first + m - 1 is the indicator of level L + 1 - m; level_of gives
// each row's level, 1..L.
template <class LevelOf>
void fill_indicators(double* first, std::int32_t nobs, std::int64_t levels, const double* v, LevelOf level_of) {
  std::fill(first, first + levels * nobs, 0.0);
  for (std::int32_t r = 0; r < nobs; ++r) {
    const std::int64_t m = levels + 1 - level_of(v[r]);
    first[(m - 1) * nobs + r] = 1.0;
  }
}

void no_such_variable(const Name50&) { wrtlin("    *** ERROR *** VARIABLE DOES NOT EXIST"); }

}  // namespace

void factor(CommandLine& comlin, DataStore& store, std::int32_t& full) {
  full = 0;
  FirstName arg;
  if (!first_name(comlin, store, {"AT LEAST TWO ARGUMENTS NEEDED", no_such_variable}, arg)) return;
  if (store.ilev(arg.k) > 1) {
    not_a_variate(arg.vname);
    return;
  }
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, arg.iend + 1, comlin, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** AT LEAST TWO ARGUMENTS NEEDED");
    return;
  }
  const Name50 newname(token_text(comlin, istart, iend));
  int err = 0;
  namchk(newname, err);
  if (err != 0 || name_is_taken(newname, store.name, store.ilev, store.nvars)) return;

  std::vector<double> cuts;
  if (!read_cutpoints(comlin, iend, cuts)) return;
  const std::int32_t nobs = store.nobs;
  const double* v = column_cells(store.x, store.ipos(arg.k), nobs);

  std::vector<double> levels;
  if (cuts.empty() && !distinct_values(v, nobs, levels)) return;
  const std::int64_t width = cuts.empty() ? static_cast<std::int64_t>(levels.size())
                                          : static_cast<std::int64_t>(cuts.size()) + 1;
  if (!room_for_columns(store, width)) {
    write_no_space("FACTOR");
    return;
  }
  double* first = column_cells(store.x, std::int64_t{store.ncol} + 1, nobs);
  if (cuts.empty()) {
    fill_indicators(first, nobs, width, v, [&](double value) {
      return std::lower_bound(levels.begin(), levels.end(), value) - levels.begin() + 1;
    });
  } else {
    fill_indicators(first, nobs, width, v, [&](double value) {
      return std::upper_bound(cuts.begin(), cuts.end(), value) - cuts.begin() + 1;
    });
  }
  add_variable(newname, static_cast<std::int32_t>(width), store, full);
}

}  // namespace tovik
