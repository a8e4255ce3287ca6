// DELETE: removes variables from the data store. A variable's columns go to
// the end of the used columns, where nothing addresses them any more, and its
// entry leaves the variable table.
#include <cstdint>
#include <string>

#include "data/column_tools.hpp"
#include "data/data_commands.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The model settings that name a deleted variable no longer hold.
void forget_roles(const Name50& vname, ModelRoles& roles) {
  if (vname == roles.yname) roles.ygiven = 0;
  if (vname == roles.rname) {
    // Without its R-variate the model can only be univariate; leaving iuni
    // at 0 would describe a multivariate model with no multivariate flag.
    roles.rgiven = 0;
    roles.ibiv = 0;
    roles.itri = 0;
    roles.iuni = 1;
  }
  if (vname == roles.casnam(1)) roles.cgiven(1) = 0;
  if (roles.ncasev == 2 && vname == roles.casnam(2)) roles.cgiven(2) = 0;
}

void drop_entry(std::int32_t k, DataStore& s) {
  for (std::int32_t i = k; i < s.nvars; ++i) {
    s.name(i) = s.name(i + 1);
    s.ipos(i) = s.ipos(i + 1);
    s.ilev(i) = s.ilev(i + 1);
  }
  --s.nvars;
}

void no_such_variate(const Name50& vname) {
  wrtlin("    *** ERROR *** VARIATE `" + vname.str() + "` DOES NOT EXIST");
}

}  // namespace

void delete_command(CommandLine& comlin, DataStore& store, ModelRoles& roles) {
  FirstName arg;
  if (!first_name(comlin, store, {"NO NAMES GIVEN", no_such_variate}, arg)) return;
  // Each name is removed before the next is looked up: a missing name
  // stops the command with the names before it gone.
  for (;;) {
    forget_roles(arg.vname, roles);
    const std::int32_t p = store.ipos(arg.k);
    const std::int32_t width = store.ilev(arg.k);
    shuffl(store.x, p, store.ncol - width + 1, store.ncol, store.nobs, store.ipos, width, store.nvars);
    drop_entry(arg.k, store);
    store.ncol -= width;
    int found = 0;
    next(arg.istart, arg.iend, arg.iend + 1, comlin, found);
    if (found == 0) return;
    arg.vname = Name50(token_text(comlin, arg.istart, arg.iend));
    arg.k = find_variable(store.nvars, arg.vname, store.name);
    if (arg.k == 0) return no_such_variate(arg.vname);
  }
}

}  // namespace tovik
