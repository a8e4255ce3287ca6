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
void forget_roles(const Name50& vname, const Name50& yname, std::int32_t& ygiven, const Name50& rname,
                  std::int32_t& rgiven, std::int32_t& ibiv, std::int32_t& itri, std::int32_t& iuni,
                  const Array1<Name50, 2>& casnam, Array1<std::int32_t, 2>& cgiven, std::int32_t ncasev) {
  if (vname == yname) ygiven = 0;
  if (vname == rname) {
    // Without its R-variate the model can only be univariate; leaving iuni
    // at 0 would describe a multivariate model with no multivariate flag.
    rgiven = 0;
    ibiv = 0;
    itri = 0;
    iuni = 1;
  }
  if (vname == casnam(1)) cgiven(1) = 0;
  if (ncasev == 2 && vname == casnam(2)) cgiven(2) = 0;
}

void drop_entry(std::int32_t k, Span1<Name50> name, Span1<std::int32_t> ilev, Span1<std::int32_t> ipos,
                std::int32_t& nvars) {
  for (std::int32_t i = k; i < nvars; ++i) {
    name(i) = name(i + 1);
    ipos(i) = ipos(i + 1);
    ilev(i) = ilev(i + 1);
  }
  --nvars;
}

}  // namespace

void delete_command(CommandLine& comlin, Span1<Name50> name, std::int32_t& nvars, std::int32_t& iread,
                    Span1<std::int32_t> ilev, Span1<std::int32_t> ipos, std::int32_t& ncol, std::int32_t& nobs,
                    Span1<double> x, Name50& yname, std::int32_t& ygiven, Name50& rname, std::int32_t& ibiv,
                    Array1<Name50, 2>& casnam, Array1<std::int32_t, 2>& cgiven, std::int32_t& rgiven,
                    std::int32_t& itri, std::int32_t& ncasev, std::int32_t& iuni) {
  if (iread == 0) {
    wrtlin("    *** ERROR *** NO DATA READ");
    return;
  }
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, comlin, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** NO NAMES GIVEN");
    return;
  }
  while (found == 1) {
    const Name50 vname(token_text(comlin, istart, iend));
    const std::int32_t k = find_variable(nvars, vname, name);
    if (k == 0) {
      wrtlin("    *** ERROR *** VARIATE `" + vname.str() + "` DOES NOT EXIST");
      return;
    }
    forget_roles(vname, yname, ygiven, rname, rgiven, ibiv, itri, iuni, casnam, cgiven, ncasev);
    const std::int32_t p = ipos(k);
    const std::int32_t width = ilev(k);
    shuffl(x, p, ncol - width + 1, ncol, nobs, ipos, width, nvars);
    drop_entry(k, name, ilev, ipos, nvars);
    ncol -= width;
    next(istart, iend, iend + 1, comlin, found);
  }
}

}  // namespace tovik
