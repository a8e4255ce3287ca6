// DATA: declares the names of the variables that the next READ fills.
#include <vector>

#include "data/data_commands.hpp"
#include "data/name_checks.hpp"
#include "frame/blocks.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The names of the command line, "cons" first, or false after the message
// that rejects the list.
bool collect_names(CommandLine& comlin, std::vector<Name50>& names) {
  names.assign(1, Name50("cons"));
  int istart = 0, iend = 0, found = 0;
  int from = 4;
  for (;;) {
    next(istart, iend, from, comlin, found);
    if (found == 0) break;
    if (static_cast<std::int64_t>(names.size()) + 1 > data_space.maxvar) {
      wrtlin("    *** ERROR *** TOO MANY VARIABLES");
      wrtlin("    Check the parameter MAXVAR in macdep");
      return false;
    }
    names.emplace_back(token_text(comlin, istart, iend));
    int err = 0;
    namchk(names.back(), err);
    if (err == 1) return false;
    from = iend + 1;
  }
  if (names.size() == 1) {
    wrtlin("    *** ERROR *** NO NAMES GIVEN");
    return false;
  }
  int err = 0;
  repeat(Span1<Name50>(names.data(), static_cast<std::int64_t>(names.size())),
         static_cast<std::int32_t>(names.size()), err);
  return err == 0;
}

}  // namespace

void data(CommandLine& comlin, Span1<Name50> name, std::int32_t& nvars, std::int32_t& idatag,
          Array1<Name50, 3>& connam) {
  // The list is checked whole before the table is touched: a rejected DATA
  // leaves the previous declaration as it was, so a READ that follows can
  // never work on a half-made list.
  std::vector<Name50> names;
  if (!collect_names(comlin, names)) return;
  for (Name50& entry : name) entry = Name50();
  for (std::size_t i = 0; i < names.size(); ++i) name(static_cast<std::int64_t>(i) + 1) = names[i];
  nvars = static_cast<std::int32_t>(names.size()) - 1;
  connam(1) = "cons";
  idatag = 1;
}

}  // namespace tovik
